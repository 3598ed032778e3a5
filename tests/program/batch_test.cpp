// The batch mode as a user runs it (--out-dir DIR INPUT...): every output byte for byte the
// single-file run with --every-frame (measured or not), a damaged file reported while the rest are
// done, the summary file, refusals before anything runs, resuming, the album's one gain, the progress line on a
// terminal only, and a batch stopped by SIGTERM leaving only finished outputs.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <ebur128.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "json_reader.h"
#include "program_folder.h"
#include "sound_files.h"
#include "whole_program.h"

namespace {

using namespace whole_program;

// A tone of `seconds` at `level` (linear, of the tone's swell) in any rate and channel count.
Sound scaled_tone(int rate, int channels, double seconds, double hz, double level) {
  Sound sound = tone(rate, channels, seconds, hz);
  for (float& sample : sound.samples) sample = static_cast<float>(sample * level);
  return sound;
}

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kFlac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

// What the single-file run writes for `input` into `output` with `extra` (settings words and
// options) and --every-frame: what the batch must write. Empty when the run failed.
std::string single_run(const ScratchFolder& folder, const std::string& input,
                       const std::string& output, const std::vector<std::string>& extra) {
  const ProgramRun run = run_zelmar(folder, joined({input, output, "--every-frame"}, extra));
  if (run.exit_status != 0) return "";
  return read_file(folder / output).value_or("");
}

// The summary file's entry for each input.
std::map<std::string, JsonValue> summary_entries(const fs::path& path) {
  std::map<std::string, JsonValue> entries;
  std::string error;
  const std::optional<JsonValue> summary = read_json(read_file(path).value_or(""), error);
  EXPECT_TRUE(summary) << error;
  if (!summary || summary->at("files") == nullptr) return entries;
  for (const JsonValue& file : summary->at("files")->items) {
    if (file.at("input") != nullptr) entries[file.at("input")->text] = file;
  }
  return entries;
}

std::string result_of(const std::map<std::string, JsonValue>& entries, const std::string& input) {
  const auto found = entries.find(input);
  return found == entries.end() || found->second.at("result") == nullptr
             ? "(missing)"
             : found->second.at("result")->text;
}

// The integrated loudness of the sound files together (one when given one), with libebur128.
double loudness_of(const std::vector<fs::path>& paths) {
  std::vector<ebur128_state*> meters;
  for (const fs::path& path : paths) {
    const ReadBack back = read_sound(path);
    EXPECT_TRUE(back.opened) << path;
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(back.info.channels),
                                        static_cast<unsigned long>(back.info.samplerate),
                                        EBUR128_MODE_I);
    ebur128_add_frames_short(meter, back.samples.data(),
                             back.samples.size() / static_cast<size_t>(back.info.channels));
    meters.push_back(meter);
  }
  double lufs = NAN;
  ebur128_loudness_global_multiple(meters.data(), meters.size(), &lufs);
  for (ebur128_state* meter : meters) ebur128_destroy(&meter);
  return lufs;
}

// A folder of small files in several formats, one of them a FLAC cut short, one in a subfolder,
// and files the batch passes over.
void make_music_folder(const ScratchFolder& folder) {
  fs::create_directories(folder / "music/sub");
  ASSERT_TRUE(write_sound(folder / "music/a.wav", scaled_tone(44100, 2, 2.0, 330, 1.0), kWav16));
  ASSERT_TRUE(write_sound(folder / "music/b.flac", scaled_tone(48000, 1, 1.5, 220, 0.5), kFlac16));
  ASSERT_TRUE(write_sound(folder / "music/sub/c.wav", scaled_tone(22050, 2, 1.0, 440, 0.8),
                          SF_FORMAT_WAV | SF_FORMAT_PCM_24));
  ASSERT_TRUE(write_sound(folder / "music/sub/d.flac", scaled_tone(44100, 2, 3.0, 550, 1.0), kFlac16));
  const std::string whole = read_file(folder / "music/sub/d.flac").value_or("");
  ASSERT_TRUE(write_file(folder / "music/sub/d.flac", whole.substr(0, whole.size() / 2)));
  ASSERT_TRUE(write_file(folder / "music/cover.jpg", "\xFF\xD8\xFF\xE0 not audio"));
  ASSERT_TRUE(write_file(folder / "music/.hidden.wav", "not looked at"));
}

TEST(Batch, FolderOutputsEqualTheSingleRunsAndTheDamagedFileIsReported) {
  ScratchFolder folder;
  make_music_folder(folder);
  fs::create_directories(folder / "single/sub");
  // --measure only looks at what is written.
  const RunWithErrors batch = run_zelmar_with_errors(
      folder, {"--out-dir", "out", "music", "--settings", "ZedeRU", "--summary", "summary.json",
               "--measure"});
  EXPECT_EQ(batch.program.exit_status, 255) << "the damaged file's status: " << batch.standard_error;
  for (const char* name : {"a.wav", "b.flac", "sub/c.wav"}) {
    SCOPED_TRACE(name);
    const std::string expected =
        single_run(folder, std::string("music/") + name, std::string("single/") + name, {"ZedeRU"});
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(read_file(folder / "out" / name) == expected) << "not the single-file run's bytes";
  }
  EXPECT_EQ(folder_listing(folder / "out"), (std::vector<std::string>{"a.wav", "b.flac", "sub"}));
  EXPECT_EQ(folder_listing(folder / "out/sub"), std::vector<std::string>{"c.wav"});
  EXPECT_NE(batch.standard_error.find("music/sub/d.flac  failed   exit status 255: Input file "
                                      "'music/sub/d.flac'"),
            std::string::npos)
      << batch.standard_error;
  EXPECT_EQ(batch.standard_error.find("files done"), std::string::npos)
      << "a progress line without a terminal";
  EXPECT_EQ(batch.program.standard_output, "") << "per-file console text without --verbose";

  const std::map<std::string, JsonValue> entries = summary_entries(folder / "summary.json");
  EXPECT_EQ(entries.size(), 4u);
  // "LUFS in" is the input file's own loudness, read by the program (a.wav) or by the decoder at
  // the file's own rate and channels (b.flac at 48 kHz mono, c.wav at 22,050 Hz in 24 bits).
  for (const char* input : {"music/a.wav", "music/b.flac", "music/sub/c.wav"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(result_of(entries, input), "done");
    const JsonValue* loudness = entries.count(input) ? entries.at(input).at("loudness_out_lufs") : nullptr;
    ASSERT_NE(loudness, nullptr);
    EXPECT_EQ(loudness->kind, JsonValue::Kind::number);
    EXPECT_LT(loudness->number, -5.0);
    EXPECT_GT(loudness->number, -40.0);
    const JsonValue* loudness_in = entries.at(input).at("loudness_in_lufs");
    ASSERT_NE(loudness_in, nullptr);
    ASSERT_EQ(loudness_in->kind, JsonValue::Kind::number);
    EXPECT_NEAR(loudness_in->number, loudness_of({folder / input}), 0.1);
  }
  ASSERT_EQ(result_of(entries, "music/sub/d.flac"), "failed");
  const JsonValue& damaged = entries.at("music/sub/d.flac");
  EXPECT_EQ(damaged.at("exit_status")->number, 255);
  EXPECT_EQ(damaged.at("output")->text, "out/sub/d.flac");
  EXPECT_NE(damaged.at("reason")->text.find("d.flac"), std::string::npos);
}

// The records of a CSV text as RFC 4180 reads them: CRLF between records, a field in quotes may
// hold commas, CR, LF and doubled quotes. A quote inside an unquoted field is taken as text.
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record(1);
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        record.back() += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        record.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && record.back().empty()) {
      quoted = true;
    } else if (c == ',') {
      record.emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.push_back(record);
      record.assign(1, "");
      ++i;
    } else {
      record.back() += c;
    }
  }
  if (record.size() > 1 || !record[0].empty()) records.push_back(record);
  return records;
}

// A CSV summary gives back every name as it is, whatever it holds (commas, quotes, line breaks),
// one record per file with the figures' columns, and a failure with its code and reason.
TEST(Batch, CsvSummaryQuotesNamesWithCommasQuotesAndLineBreaks) {
  ScratchFolder folder;
  fs::create_directories(folder / "music");
  const std::string names[] = {"plain.wav", "a, b.wav", "say \"hi\".wav", "two\nlines.wav",
                               "\"quoted, all\".wav"};
  for (const std::string& name : names) {
    ASSERT_TRUE(write_sound(folder / "music" / name, scaled_tone(44100, 2, 0.5, 330, 1.0), kWav16));
  }
  const std::string damaged = "cut, \"short\".flac";
  ASSERT_TRUE(write_sound(folder / "music" / damaged, scaled_tone(44100, 2, 2.0, 330, 1.0), kFlac16));
  const std::string whole = read_file(folder / "music" / damaged).value_or("");
  ASSERT_TRUE(write_file(folder / "music" / damaged, whole.substr(0, whole.size() / 2)));
  const RunWithErrors run = run_zelmar_with_errors(
      folder, {"--out-dir", "out", "music", "--summary", "s.csv", "--loudness", "-20"});
  EXPECT_EQ(run.program.exit_status, 255) << run.standard_error;

  const std::vector<std::vector<std::string>> records =
      csv_records(read_file(folder / "s.csv").value_or(""));
  ASSERT_EQ(records.size(), std::size(names) + 2) << read_file(folder / "s.csv").value_or("");
  EXPECT_EQ(records[0], (std::vector<std::string>{"input", "output", "result", "exit_status",
                                                  "loudness_in_lufs", "loudness_processed_lufs",
                                                  "loudness_out_lufs", "true_peak_out_dbtp",
                                                  "gain_db", "limited", "reason"}));
  std::map<std::string, std::vector<std::string>> by_input;
  for (size_t r = 1; r < records.size(); ++r) {
    ASSERT_EQ(records[r].size(), 11u) << testing::PrintToString(records[r]);
    by_input[records[r][0]] = records[r];
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(by_input.count("music/" + name), 1u) << "no record of its own";
    const std::vector<std::string>& record = by_input["music/" + name];
    EXPECT_EQ(record[1], "out/" + name);
    EXPECT_EQ(record[2], "done");
    EXPECT_EQ(record[3], "0");
    EXPECT_NEAR(std::stod(record[4]), loudness_of({folder / "music" / name}), 0.1)
        << "the loudness in";
    EXPECT_NEAR(std::stod(record[6]), -20.0, 0.1) << "the loudness out";
    if (record[9] == "no") {
      EXPECT_NEAR(std::stod(record[8]), -20.0 - std::stod(record[5]), 0.02)
          << "a gain alone: the target less the processed sound's loudness";
    }
    EXPECT_EQ(record[10], "");
    EXPECT_TRUE(fs::exists(folder / "out" / name));
  }
  ASSERT_EQ(by_input.count("music/" + damaged), 1u);
  const std::vector<std::string>& failed = by_input["music/" + damaged];
  EXPECT_EQ(failed[1], "out/" + damaged);
  EXPECT_EQ(failed[2], "failed");
  EXPECT_EQ(failed[3], "255");
  EXPECT_NE(failed[10].find("'music/" + damaged + "'"), std::string::npos) << failed[10];
}

TEST(Batch, TheSameBytesWhateverTheJobs) {
  ScratchFolder folder;
  make_music_folder(folder);
  fs::remove(folder / "music/sub/d.flac");
  const std::vector<std::string> options = {"--output-format", "flac", "--loudness", "-20"};
  for (const char* jobs : {"1", "3"}) {
    const RunWithErrors run = run_zelmar_with_errors(
        folder, joined({"--out-dir", std::string("out") + jobs, "music", "--jobs", jobs, "--verbose"},
                       options));
    ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
    // --verbose: each file's console text, after a line naming it.
    const std::string& text = run.program.standard_output;
    const size_t named = text.find(std::string("--- music/b.flac -> out") + jobs + "/b.flac\n");
    EXPECT_NE(named, std::string::npos) << text;
    EXPECT_NE(text.find("split frequency", named), std::string::npos) << "the settings summary";
    EXPECT_NE(text.find(std::string("wrote out") + jobs + "/b.flac (FLAC, 48000 Hz, 1 channel", named),
              std::string::npos);
  }
  fs::create_directories(folder / "single/sub");
  for (const char* name : {"a.flac", "b.flac", "sub/c.flac"}) {
    SCOPED_TRACE(name);
    const std::string input = std::string("music/") + (std::string(name) == "a.flac" ? "a.wav"
                                                       : std::string(name) == "b.flac" ? "b.flac"
                                                                                       : "sub/c.wav");
    const std::string expected = single_run(folder, input, std::string("single/") + name, options);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(read_file(folder / "out1" / name) == expected);
    EXPECT_TRUE(read_file(folder / "out3" / name) == expected);
  }
}

TEST(Batch, RefusedBeforeAnythingRuns) {
  ScratchFolder folder;
  fs::create_directories(folder / "music");
  ASSERT_TRUE(write_sound(folder / "music/a.wav", scaled_tone(44100, 2, 0.5, 330, 1.0), kWav16));
  ASSERT_TRUE(write_sound(folder / "music/a.flac", scaled_tone(44100, 2, 0.5, 330, 1.0), kFlac16));
  const std::vector<std::string> music_before = folder_listing(folder / "music");
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* says;
  } cases[] = {
      {{"--out-dir", "out"}, 253, "--out-dir needs the files or folders"},
      {{"--out-dir", "out", "music", "--album"}, 253, "--album needs --loudness"},
      {{"--out-dir", "out", "music", "--summary", "s.txt"}, 253, "--summary needs a file name"},
      {{"--out-dir", "out", "-"}, 253, "not standard input"},
      {{"--out-dir", "out", "music/a.wav", "ZedeRU"}, 253, "settings words go in --settings"},
      {{"--out-dir", "out", "music", "--settings", "ADVANCED 1 2"}, 253, "ALL parameters"},
      {{"--out-dir", "out", "music", "--report", "r.html"}, 253, "--report is for one file"},
      {{"--out-dir", "out", "music", "--bogus"}, 255, "--bogus is not an option"},
      {{"--out-dir", "out", "music", "--settings", "ZedeRU --loudnes -14"}, 255,
       "--loudnes is not a settings word"},
      {{"music/a.wav", "x.wav", "--album"}, 253, "--album is for many files at once"},
      {{"--out-dir", "out", "music", "--output-format", "wav"}, 254, "would both be written"},
      {{"--out-dir", "out", "music/a.wav", "music/a.wav"}, 254, "would both be written"},
      {{"--out-dir", "music", "music/a.wav"}, 254, "is the input file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const RunWithErrors run = run_zelmar_with_errors(folder, c.arguments);
    EXPECT_EQ(run.program.exit_status, c.status) << run.standard_error << run.program.standard_output;
    EXPECT_NE((run.standard_error + run.program.standard_output).find(c.says), std::string::npos)
        << run.standard_error << run.program.standard_output;
    EXPECT_FALSE(fs::exists(folder / "out")) << "the output folder was left";
    EXPECT_EQ(folder_listing(folder / "music"), music_before);
    EXPECT_FALSE(fs::exists(folder / "x.wav"));
  }
}

TEST(Batch, ExistingOutputsAreSkippedUnlessOverwritten) {
  ScratchFolder folder;
  fs::create_directories(folder / "music");
  ASSERT_TRUE(write_sound(folder / "music/a.wav", scaled_tone(44100, 2, 1.0, 330, 1.0), kWav16));
  ASSERT_TRUE(write_sound(folder / "music/b.wav", scaled_tone(44100, 2, 1.0, 220, 0.5), kWav16));
  const std::string expected = single_run(folder, "music/a.wav", "single-a.wav", {});
  ASSERT_FALSE(expected.empty());
  fs::create_directories(folder / "out");
  ASSERT_TRUE(write_file(folder / "out/a.wav", "an earlier output"));

  const std::vector<std::string> batch = {"--out-dir", "out", "music", "--summary", "s.json"};
  const RunWithErrors resumed = run_zelmar_with_errors(folder, batch);
  ASSERT_EQ(resumed.program.exit_status, 0) << resumed.standard_error;
  EXPECT_EQ(read_file(folder / "out/a.wav"), "an earlier output");
  EXPECT_TRUE(fs::exists(folder / "out/b.wav"));
  std::map<std::string, JsonValue> entries = summary_entries(folder / "s.json");
  EXPECT_EQ(result_of(entries, "music/a.wav"), "skipped");
  EXPECT_EQ(result_of(entries, "music/b.wav"), "done");

  const RunWithErrors overwritten = run_zelmar_with_errors(folder, joined(batch, {"--overwrite"}));
  ASSERT_EQ(overwritten.program.exit_status, 0) << overwritten.standard_error;
  EXPECT_TRUE(read_file(folder / "out/a.wav") == expected);
  entries = summary_entries(folder / "s.json");
  EXPECT_EQ(result_of(entries, "music/a.wav"), "done");
}

TEST(BatchAlbum, OneGainBringsTheAlbumToTheTargetAndKeepsTheTracksApart) {
  ScratchFolder folder;
  fs::create_directories(folder / "album");
  // Far apart after the processing too: the quiet ones stay under the compressors' thresholds.
  const double levels[] = {1.0, 0.04, 0.008};
  const char* names[] = {"1.wav", "2.wav", "3.wav"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(write_sound(folder / "album" / names[i],
                            scaled_tone(44100, 2, 2.0 + i, 200.0 + 150 * i, levels[i]), kWav16));
  }
  for (const char* out : {"processed", "tracks", "whole"}) {
    std::vector<std::string> arguments = {"--out-dir", out, "album"};
    if (std::string(out) != "processed") arguments = joined(arguments, {"--loudness", "-23"});
    if (std::string(out) == "whole") arguments = joined(arguments, {"--album", "--summary", "s.json"});
    const RunWithErrors run = run_zelmar_with_errors(folder, arguments);
    ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
  }
  std::vector<fs::path> album;
  double processed[3], tracks[3], whole[3];
  for (int i = 0; i < 3; ++i) {
    processed[i] = loudness_of({folder / "processed" / names[i]});
    tracks[i] = loudness_of({folder / "tracks" / names[i]});
    whole[i] = loudness_of({folder / "whole" / names[i]});
    album.push_back(folder / "whole" / names[i]);
    EXPECT_NEAR(tracks[i], -23.0, 0.1) << "without --album each track is brought to the target";
  }
  EXPECT_GT(processed[0] - processed[2], 10.0) << "the fixture's tracks are not far apart";
  EXPECT_NEAR(loudness_of(album), -23.0, 0.1);
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      EXPECT_NEAR(whole[i] - whole[j], processed[i] - processed[j], 0.1) << i << " and " << j;
    }
  }
  std::string error;
  const std::optional<JsonValue> summary =
      read_json(read_file(folder / "s.json").value_or(""), error);
  ASSERT_TRUE(summary) << error;
  const JsonValue* figures = summary->at("album");
  ASSERT_NE(figures, nullptr);
  EXPECT_NEAR(figures->at("loudness_after_lufs")->number, -23.0, 0.1);
  EXPECT_NEAR(figures->at("loudness_before_lufs")->number, loudness_of({folder / "processed" / names[0],
                                                                         folder / "processed" / names[1],
                                                                         folder / "processed" / names[2]}),
              0.1);
}

// A run with standard error (and output) on a terminal: what the terminal showed and how the
// program ended.
struct TerminalRun {
  std::string shown;
  int killed_by_signal = 0;
  int exit_status = -1;
};

// Runs the program in `folder` on a new pseudo-terminal; once the terminal shows `signal_when`
// (when not empty), the program is sent `signal_number` and then `after_signal` is called. A run
// still going after `hang_seconds` is killed.
TerminalRun run_on_terminal(const ScratchFolder& folder, const std::vector<std::string>& arguments,
                            const std::string& signal_when, int signal_number = SIGTERM,
                            const std::function<void()>& after_signal = {},
                            double hang_seconds = kHangSeconds) {
  const std::string program = program_under_test();
  std::vector<std::string> words = joined({program}, arguments);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string where = folder.path().string();
  TerminalRun run;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (chdir(where.c_str()) == 0) execv(program.c_str(), argv.data());
    _exit(127);
  }
  EXPECT_GT(child, 0);
  if (child < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(hang_seconds);
  bool signalled = false;
  for (;;) {
    pollfd wait{terminal, POLLIN, 0};
    const int ready = poll(&wait, 1, 1000);
    if (ready < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      ADD_FAILURE() << "the program hung";
      break;
    }
    if (ready <= 0) continue;  // nothing to read yet: a read now would block past the deadline
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the program and its children have closed the terminal
    run.shown.append(buffer, static_cast<size_t>(got));
    if (!signalled && !signal_when.empty() && run.shown.find(signal_when) != std::string::npos) {
      kill(child, signal_number);
      signalled = true;
      if (after_signal) after_signal();
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) run.killed_by_signal = WTERMSIG(status);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

// The hang guard itself: a program that prints nothing and never ends is killed at the deadline.
TEST(BatchInterrupted, TerminalRunOfAHungProgramEndsAtTheDeadline) {
  ScratchFolder folder;
  // A program that prints nothing and sleeps far past a deadline of 2 s.
  ASSERT_TRUE(write_file(folder / "hangs", "#!/bin/sh\nexec sleep 100000\n"));
  fs::permissions(folder / "hangs", fs::perms::owner_all);
  const ScopedEnvironment hung("ZELMAR_BINARY_OVERRIDE", (folder / "hangs").string());
  TerminalRun run;
  EXPECT_NONFATAL_FAILURE(run = run_on_terminal(folder, {}, "", SIGTERM, {}, 2.0),
                          "the program hung");
  EXPECT_EQ(run.killed_by_signal, SIGKILL);
}

// Four files, one of them (2.flac) held: the codec helper, when it is called for that file, waits
// at a gate that opens only after the signal, so the signal always finds the batch at work,
// however loaded the machine. The batch
// ends by the signal, leaves the finished outputs complete and nothing else; the same command
// then finishes the rest and passes over what was done.
TEST(BatchInterrupted, StopSignalsLeaveOnlyFinishedOutputsAndTheSameCommandFinishes) {
  ScratchFolder folder;
  fs::create_directories(folder / "in");
  ASSERT_TRUE(write_file(folder / "in/1.raw", sound_bytes(20000 * 4, 1)));
  ASSERT_TRUE(write_sound(folder / "in/2.flac", scaled_tone(44100, 2, 2.0, 330, 1.0), kFlac16));
  for (const char* name : {"3.raw", "4.raw"}) {
    ASSERT_TRUE(write_file(folder / "in" / name, sound_bytes(44100 * 4 * 2, name[0])));
  }
  std::map<std::string, std::string> expected;
  for (const char* name : {"1.raw", "2.flac", "3.raw", "4.raw"}) {
    expected[name] = single_run(folder, std::string("in/") + name, std::string("single-") + name, {});
    ASSERT_FALSE(expected[name].empty());
  }
  ProgramFolder programs;
  if (!programs.ready()) GTEST_SKIP() << "the program cannot be run from a copy";
  const ScopedEnvironment copy("ZELMAR_BINARY_OVERRIDE", programs.program());
  const std::vector<std::string> batch = {"--out-dir", "out", "in", "--jobs", "2"};
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    fs::remove_all(folder / "out");
    fs::remove(folder / "s.json");
    ScratchFolder temporary;
    const ScopedEnvironment tmpdir("TMPDIR", temporary.path().string());
    Gate gate(programs.path() / "gate");
    ASSERT_TRUE(gate.ready());
    programs.hold_at("zelmar2-codec", gate, "2.flac");
    const TerminalRun stopped = run_on_terminal(folder, batch, "1 of 4 files done", signal_number,
                                                [&gate] { gate.let_go(); });
    EXPECT_EQ(stopped.killed_by_signal, signal_number) << stopped.shown;
    EXPECT_NE(stopped.shown.find("stopped: "), std::string::npos) << stopped.shown;
    const std::vector<std::string> finished = folder_listing(folder / "out");
    EXPECT_FALSE(finished.empty());
    EXPECT_FALSE(fs::exists(folder / "out/2.flac")) << "the held file was written";
    for (const std::string& name : finished) {
      ASSERT_EQ(expected.count(name), 1u) << name << " is no output the batch writes";
      EXPECT_TRUE(read_file(folder / "out" / name) == expected[name]) << name << " is not complete";
    }
    EXPECT_TRUE(folder_listing(temporary.path()).empty()) << "a temporary file was left";

    const TerminalRun again = run_on_terminal(folder, joined(batch, {"--summary", "s.json"}), "");
    EXPECT_EQ(again.exit_status, 0) << again.shown;
    EXPECT_NE(again.shown.find("4 of 4 files done"), std::string::npos) << "the progress line";
    EXPECT_NE(again.shown.find("4 files: "), std::string::npos) << "the summary table";
    const std::map<std::string, JsonValue> entries = summary_entries(folder / "s.json");
    for (const auto& [name, bytes] : expected) {
      EXPECT_TRUE(read_file(folder / "out" / name) == bytes) << name;
      const bool was_finished = std::find(finished.begin(), finished.end(), name) != finished.end();
      EXPECT_EQ(result_of(entries, "in/" + name), was_finished ? "skipped" : "done") << name;
    }
    EXPECT_TRUE(folder_listing(temporary.path()).empty());
  }
}

}  // namespace
