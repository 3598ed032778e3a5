// The report's text handling: any bytes in a file name end up as valid UTF-8 that cannot break
// out of HTML or JSON; and where the sound lies in a WAV file.

#include <gtest/gtest.h>

#include <string>

#include "report/sound_file.h"
#include "report/text_escape.h"
#include "whole_program.h"

namespace {

using namespace zelmar::report;

struct EscapeCase {
  const char* what;
  std::string text;
  std::string utf8;  // valid_utf8
  std::string html;  // html_text
  std::string json;  // json_string
};

const EscapeCase kEscapeCases[] = {
    {"plain ASCII", "in.wav", "in.wav", "in.wav", "\"in.wav\""},
    {"markup", "<img src=x onerror=alert(1)>.wav", "<img src=x onerror=alert(1)>.wav",
     "&lt;img src=x onerror=alert(1)&gt;.wav", "\"<img src=x onerror=alert(1)>.wav\""},
    {"quotes and ampersand", "a\"b'c&d", "a\"b'c&d", "a&quot;b&#39;c&amp;d", "\"a\\\"b'c&d\""},
    {"backslash", "a\\b", "a\\b", "a\\b", "\"a\\\\b\""},
    {"newline, tab, bell, delete", "a\nb\tc\x07\x7f", "a\nb\tc\x07\x7f",
     "a\xE2\x90\x8A" "b\xE2\x90\x89" "c\xE2\x90\x87\xE2\x90\xA1", "\"a\\nb\\tc\\u0007\\u007F\""},
    {"a NUL byte", std::string("a\0b", 3), std::string("a\0b", 3), "a\xE2\x90\x80" "b",
     "\"a\\u0000b\""},
    {"valid accents and emoji kept", "caf\xC3\xA9 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xF0\x9F\x8E\xB5",
     "caf\xC3\xA9 \xF0\x9F\x8E\xB5", "\"caf\xC3\xA9 \xF0\x9F\x8E\xB5\""},
    {"Latin-1 byte", "caf\xE9.wav", "caf\xEF\xBF\xBD.wav", "caf\xEF\xBF\xBD.wav",
     "\"caf\xEF\xBF\xBD.wav\""},
    {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"truncated sequence before ASCII", "\xE2\x82<", "\xEF\xBF\xBD<", "\xEF\xBF\xBD&lt;",
     "\"\xEF\xBF\xBD<\""},
    {"truncated at the end", "x\xF0\x9F\x8E", "x\xEF\xBF\xBD", "x\xEF\xBF\xBD",
     "\"x\xEF\xBF\xBD\""},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"line separator", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b",
     "\"a\\u2028b\""},
};

TEST(ReportText, EveryByteSequenceBecomesSafeText) {
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(valid_utf8(c.text), c.utf8);
    EXPECT_EQ(html_text(c.text), c.html);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

// A RIFF/WAVE header with the given chunks before "data".
std::string wav_with(const std::string& chunks_before_data, uint32_t data_size,
                     const std::string& payload) {
  const auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  return "RIFF" + le32(0) + "WAVE" + chunks_before_data + "data" + le32(data_size) + payload;
}

TEST(ReportSound, RegionIsTheDataChunkOfAWavAndTheWholeOfOtherFiles) {
  const std::string payload(4000, '\x11');
  const std::string odd_chunk = std::string("LIST\x03\0\0\0abc\0", 12);  // padded to even
  struct Case {
    const char* what;
    std::string bytes;
    int64_t offset;
    int64_t count;
  } cases[] = {
      {"plain header", wav_with("", 4000, payload), 20, 4000},
      {"odd-sized chunk first", wav_with(odd_chunk, 4000, payload), 32, 4000},
      {"data size past the end", wav_with("", 100000, payload), 20, 4000},
      {"streamed: size 0xFFFFFFFF", wav_with("", 0xFFFFFFFF, payload), 20, 4000},
      {"data size not whole frames", wav_with("", 3999, payload), 20, 3996},
      {"headerless data", payload + "xy", 0, 4000},
  };
  whole_program::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = folder / "sound";
    ASSERT_TRUE(whole_program::write_file(path, c.bytes));
    SoundRegion region;
    std::string error;
    ASSERT_TRUE(find_sound_region(path.string(), region, error)) << error;
    EXPECT_EQ(region.byte_offset, c.offset);
    EXPECT_EQ(region.byte_count, c.count);
  }
  SoundRegion region;
  std::string error;
  EXPECT_FALSE(find_sound_region((folder / "missing").string(), region, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
