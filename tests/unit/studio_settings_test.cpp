// The studio's settings as command-line words: what the page sends, the words and the command
// line it shows, and what it refuses.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "studio/studio_settings.h"

namespace {

using zelmar::studio::StudioSettings;

using Parameters = std::map<std::string, std::string>;

// Adapts the map to the lookup that read_studio_settings takes: a name not in the map gives
// nullopt, so an absent parameter differs from an empty one.
bool read(const Parameters& parameters, StudioSettings& settings, std::string& error) {
  return zelmar::studio::read_studio_settings(
      [&](const char* name) -> std::optional<std::string> {
        const auto found = parameters.find(name);
        if (found == parameters.end()) return std::nullopt;
        return found->second;
      },
      settings, error);
}

// Default values are left off the command line: with 35,40,25 only the third number differs, so
// the words end at 25, while the full list of defaults writes none.
TEST(StudioSettings, CommandLineHoldsTheWordsThatMakeTheSettings) {
  const struct {
    Parameters parameters;
    const char* input;
    const char* command;
  } cases[] = {
      {{}, "in.wav", "zelmar2 in.wav out.wav"},
      // Simple numbers stop after the last one that differs from its default.
      {{{"values", "35,40,20,20,35,60,40,60,50,0,0"}}, "in.wav", "zelmar2 in.wav out.wav"},
      {{{"values", "35,40,25"}}, "in.wav", "zelmar2 in.wav out.wav 35 40 25"},
      {{{"values", "12.5"}}, "in.wav", "zelmar2 in.wav out.wav 12.5"},
      {{{"mode", "ZedeRU"}}, "in.flac", "zelmar2 in.flac out.wav ZedeRU"},
      {{{"mode", "ZedeRU"}, {"values", "150,200,200,35,60,10,10,100,40"}}, "in.flac",
       "zelmar2 in.flac out.wav ZedeRU 150 200 200 35 60 10 10 100 40"},
      // ADVANCED always writes every value.
      {{{"mode", "ADVANCED"}}, "in.wav",
       "zelmar2 in.wav out.wav ADVANCED 35 40 20 35 60 40 20 35 60 60 50 1 0"},
      {{{"mode", "ZedeRU"}, {"loudness", "streaming"}}, "in.wav",
       "zelmar2 in.wav out.wav ZedeRU --loudness streaming"},
      {{{"loudness", "-16.5"}, {"ceiling", "-2"}}, "in.wav",
       "zelmar2 in.wav out.wav --loudness -16.5 --true-peak -2"},
      {{{"loudness", "off"}, {"ceiling", "-0.5"}}, "in.wav",
       "zelmar2 in.wav out.wav --true-peak -0.5"},
      // Names a shell would split or expand are quoted.
      {{}, "my song's take (2).wav", "zelmar2 'my song'\\''s take (2).wav' out.wav"},
      {{}, "$HOME.wav", "zelmar2 '$HOME.wav' out.wav"},
  };
  // Each case reads into fresh settings, so one case's values cannot carry into the next.
  for (const auto& c : cases) {
    StudioSettings settings;
    std::string error;
    ASSERT_TRUE(read(c.parameters, settings, error)) << error;
    // The last argument set to false gives no --every-frame; the case after the loop turns it on.
    EXPECT_EQ(zelmar::studio::command_line(c.input, "out.wav", settings, false), c.command);
  }
  StudioSettings settings;
  std::string error;
  ASSERT_TRUE(read({{"mode", "ZedeRU"}}, settings, error));
  EXPECT_EQ(zelmar::studio::command_line("in.wav", "out.wav", settings, true),
            "zelmar2 in.wav out.wav ZedeRU --every-frame");
}

TEST(StudioSettings, TheWordsGiveWhatTheProgramReadsFromThem) {
  StudioSettings settings;
  std::string error;
  zelmar::studio::ProcessingSettings processing;
  // The preset ZedeRU sets auto_eq to 25 by itself; its single number 120 becomes the linearity,
  // and podcast stands for -16 LUFS with a -1 dBTP ceiling.
  ASSERT_TRUE(read({{"mode", "ZedeRU"}, {"values", "120"}, {"loudness", "podcast"}}, settings,
                   error));
  ASSERT_TRUE(zelmar::studio::processing_settings(settings, processing, error)) << error;
  EXPECT_EQ(processing.block.auto_eq, 25);
  EXPECT_EQ(processing.block.eq_linearity, 120.0f);
  EXPECT_EQ(processing.block.split_slope, 1.2f);  // the linearity stands in the slope's place
  EXPECT_TRUE(processing.loudness.has_loudness);
  EXPECT_EQ(processing.loudness.loudness_lufs, -16.0);
  EXPECT_EQ(processing.loudness.ceiling_dbtp, -1.0);
}

// Every case must fail with an error: a mode in the wrong case or with a path, a twelfth number,
// words, empty items, nan, overflow, hexadecimal, a trailing space, -1 or 101 in simple mode, a
// fractional equalizer strength, and loudness, ceiling or format words outside the known ones.
TEST(StudioSettings, RefusesWhatThePageNeverSends) {
  const Parameters cases[] = {
      {{"mode", "zederu"}},
      {{"mode", "../ZedeRU"}},
      {{"values", "35,40,20,20,35,60,40,60,50,0,0,1"}},  // twelve numbers for eleven
      {{"values", "abc"}},
      {{"values", "35,,20"}},
      {{"values", "nan"}},
      {{"values", "1e999"}},
      {{"values", "-1"}},
      {{"values", "101"}},
      {{"values", "0x10"}},
      {{"values", "35 "}},
      {{"values", "35,40,20,20,35,60,40,60,50,2.5"}},  // the equalizer's strength is whole
      {{"values", std::string(40, '1')}},
      {{"mode", "ZedeRU"}, {"values", "0"}},           // a linearity of 0
      {{"loudness", "-80"}},
      {{"loudness", "loud"}},
      {{"loudness", "-14 --report x.html"}},
      {{"ceiling", "1"}},
      {{"ceiling", "off"}},
      {{"format", "aac"}},
      {{"format", "flac; rm"}},
  };
  for (const Parameters& parameters : cases) {
    StudioSettings settings;
    std::string error;
    // A std::map begins at its alphabetically first name, so for the ZedeRU case the message shows
    // the mode, not the values.
    EXPECT_FALSE(read(parameters, settings, error)) << parameters.begin()->second;
    EXPECT_FALSE(error.empty());
  }
}

// A word of plain characters like the first stays as it is; an empty word becomes '' and anything
// else is wrapped in single quotes, with each quote inside written as '\''.
TEST(StudioSettings, ShellWordsLeavePlainWordsAlone) {
  EXPECT_EQ(zelmar::studio::shell_word("music/in-1_2.flac"), "music/in-1_2.flac");
  EXPECT_EQ(zelmar::studio::shell_word(""), "''");
  EXPECT_EQ(zelmar::studio::shell_word("a b"), "'a b'");
  EXPECT_EQ(zelmar::studio::shell_word("it's"), "'it'\\''s'");
  EXPECT_EQ(zelmar::studio::shell_word("*.wav"), "'*.wav'");
  // Bytes outside ASCII are quoted as well, so UTF-8 names come out in quotes.
  EXPECT_EQ(zelmar::studio::shell_word("\xC3\xA9t\xC3\xA9.wav"), "'\xC3\xA9t\xC3\xA9.wav'");
}

}  // namespace
