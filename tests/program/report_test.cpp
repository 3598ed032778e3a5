// The processing report through the whole program: the numbers it gives for sounds whose loudness
// is known, that it changes nothing else, that a bad report name is refused before anything is
// processed, and that any file name leaves valid HTML and JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json_reader.h"
#include "common/text_escape.h"
#include "measured_loudness.h"
#include "program_folder.h"
#include "sound_files.h"
#include "test_data.h"
#include "whole_program.h"

namespace {

using namespace whole_program;

constexpr size_t kHalfBlockBytes = 32768;

// The report JSON of `folder`/`name`, checked to be valid UTF-8 and valid JSON.
JsonValue read_report_json(const fs::path& path) {
  const std::string text = read_file(path).value_or("");
  EXPECT_EQ(zelmar::valid_utf8(text), text) << "the JSON is not valid UTF-8";
  std::string error;
  const std::optional<JsonValue> json = read_json(text, error);
  EXPECT_TRUE(json.has_value()) << error;
  return json.value_or(JsonValue{});
}

// The value at `path`. A missing key is a failure of its own, so that a report that drops a field
// fails here rather than passing as the 0, false or null a check may expect.
const JsonValue& member(const JsonValue& value, std::initializer_list<const char*> path) {
  static const JsonValue kMissing;
  const JsonValue* at = &value;
  std::string walked;
  for (const char* name : path) {
    walked += std::string("/") + name;
    at = at->at(name);
    if (at == nullptr) {
      ADD_FAILURE() << "the report has no " << walked;
      return kMissing;
    }
  }
  return *at;
}

TEST(ReportProgram, SineAtMinus23DbfsReadsMinus23LufsAndSilenceReadsNoMeasurement) {
  ScratchFolder folder;
  const double amplitude = std::pow(10.0, -23.0 / 20.0) * 32767.0;
  std::vector<short> samples;
  for (int i = 0; i < 44100 * 6; ++i) {
    const auto value =
        static_cast<short>(std::lround(amplitude * std::sin(2 * kPi * 1000.0 * i / 44100)));
    samples.insert(samples.end(), {value, value});
  }
  ASSERT_TRUE(write_file(folder / "sine.wav", canonical_wav(samples)));
  // Headerless: the processor takes a WAV header for samples, and its output is then not silent.
  ASSERT_TRUE(write_file(folder / "silence.raw", std::string(44100 * 6 * 4, '\0')));
  RunWithErrors run =
      run_zelmar_with_errors(folder, {"--report", "sine.json", "sine.wav", "out.wav"});
  ASSERT_EQ(run.program.exit_status, 0) << run.program.standard_output << run.standard_error;
  const JsonValue sine = read_report_json(folder / "sine.json");
  const JsonValue& in = member(sine, {"loudness", "input"});
  EXPECT_NEAR(member(in, {"integrated_lufs"}).number, -23.0, 0.1);
  EXPECT_NEAR(member(in, {"true_peak_dbtp"}).number, -23.0, 0.1);
  EXPECT_NEAR(member(in, {"sample_peak_dbfs"}).number, -23.0, 0.1);
  EXPECT_NEAR(member(in, {"max_short_term_lufs"}).number, -23.0, 0.1);
  EXPECT_NEAR(member(in, {"range_lu"}).number, 0.0, 0.1);
  EXPECT_EQ(member(sine, {"duration_seconds"}).number, 6.0);
  EXPECT_NE(run.standard_error.find("loudness in:  -23.0 LUFS integrated, 0.0 LU range, -23.0 "
                                    "dBTP true peak\nloudness out: "),
            std::string::npos)
      << run.standard_error;

  run = run_zelmar_with_errors(folder, {"silence.raw", "out.raw", "--report", "silence.json"});
  ASSERT_EQ(run.program.exit_status, 0) << run.program.standard_output << run.standard_error;
  const JsonValue silence = read_report_json(folder / "silence.json");
  for (const char* side : {"input", "output"}) {
    SCOPED_TRACE(side);
    const JsonValue& l = member(silence, {"loudness", side});
    ASSERT_EQ(l.kind, JsonValue::Kind::object);
    for (const char* key : {"integrated_lufs", "range_lu", "true_peak_dbtp", "sample_peak_dbfs",
                            "max_short_term_lufs"}) {
      EXPECT_EQ(member(l, {key}).kind, JsonValue::Kind::null) << key;
    }
  }
  EXPECT_NE(run.standard_error.find("loudness in:  no integrated loudness, no loudness range, no "
                                    "true peak\n"),
            std::string::npos)
      << run.standard_error;
}

// Loud noise with the defaults: the compressors pull the gains down; with the preset (thresholds
// far above any sample) they only rise from where they start.
TEST(ReportProgram, GainReductionFollowsTheCompressors) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(12 * kHalfBlockBytes)));
  struct Case {
    std::vector<std::string> settings;
    bool compresses;
  } cases[] = {{{}, true}, {{"ZedeRU"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compresses ? "defaults" : "preset");
    const RunWithErrors run = run_zelmar_with_errors(
        folder, joined({"in.raw", "out.raw", "--report", "r.json"}, c.settings));
    ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
    const JsonValue report = read_report_json(folder / "r.json");
    const JsonValue& series = member(report, {"gain_reduction", "series"});
    ASSERT_EQ(series.items.size(), 4u);
    for (const JsonValue& one : series.items) {
      const std::vector<JsonValue>& db = member(one, {"db"}).items;
      ASSERT_EQ(db.size(), 12u) << "one value per half block";
      double deepest_after_start = 0;
      for (size_t h = 2; h < db.size(); ++h) {
        deepest_after_start = std::min(deepest_after_start, db[h].number);
      }
      if (c.compresses) {
        EXPECT_LT(deepest_after_start, -3.0) << member(one, {"name"}).text;
      } else {
        EXPECT_EQ(deepest_after_start, 0.0) << member(one, {"name"}).text;
      }
    }
    EXPECT_EQ(member(report, {"eq_correction"}).kind,
              c.compresses ? JsonValue::Kind::null : JsonValue::Kind::object);
  }
}

// A report changes neither standard output nor a single output byte.
TEST(ReportProgram, OutputAndConsoleAreTheSameWithAndWithoutAReport) {
  const std::vector<std::string> settings_rows[] = {
      {},
      {"ZedeRU"},
      {"50", "40", "30", "30", "35", "60", "40", "60", "50", "60"},
      {"ADVANCED", "35", "40", "20", "35", "60", "40", "20", "35", "60", "60", "50", "0", "90"},
  };
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(7 * kHalfBlockBytes + 1234, 5)));
  int row = 0;
  for (const auto& settings : settings_rows) {
    SCOPED_TRACE("settings row " + std::to_string(row));
    const std::string report = row++ % 2 == 0 ? "r.html" : "r.json";
    const ProgramRun plain = run_zelmar(folder, joined({"in.raw", "plain.raw"}, settings));
    const ProgramRun reported =
        run_zelmar(folder, joined({"in.raw", "--report", report, "reported.raw"}, settings));
    ASSERT_EQ(plain.exit_status, 0);
    ASSERT_EQ(reported.exit_status, 0);
    EXPECT_EQ(reported.standard_output, plain.standard_output);
    EXPECT_TRUE(read_file(folder / "reported.raw") == read_file(folder / "plain.raw"));
    EXPECT_TRUE(fs::is_regular_file(folder / report));
    fs::remove(folder / report);
  }
}

// The report's lines without the file names, the note and the processing time: what it measured.
std::string measured_part(const std::string& report_json) {
  std::string kept;
  size_t start = 0;
  while (start < report_json.size()) {
    size_t end = report_json.find('\n', start);
    end = end == std::string::npos ? report_json.size() : end + 1;
    const std::string line = report_json.substr(start, end - start);
    if (line.rfind("  \"files\"", 0) != 0 && line.rfind("  \"measurement_note\"", 0) != 0 &&
        line.rfind("  \"processing_seconds\"", 0) != 0) {
      kept += line;
    }
    start = end;
  }
  return kept;
}

// A FLAC in and out: the report measures what the exact processing read and wrote, under the
// user's names and with a note: the input decoded (the same sound as the canonical WAV's) and the
// processed sound of every frame, before encoding; the output and the console text are those of
// the run without a report.
TEST(ReportProgram, ConvertedRunIsMeasuredOnTheSoundAsProcessed) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.flac", tone(44100, 2, 4.0, 440),
                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  ASSERT_TRUE(write_file(folder / "in.wav", canonical_wav(read_sound(folder / "in.flac").samples)));
  const RunWithErrors plain = run_zelmar_with_errors(folder, {"in.flac", "out.flac", "ZedeRU"});
  const std::optional<std::string> plain_output = read_file(folder / "out.flac");
  const RunWithErrors converted = run_zelmar_with_errors(
      folder, {"in.flac", "out.flac", "ZedeRU", "--report", "converted.json"});
  const RunWithErrors exact =
      run_zelmar_with_errors(folder, {"in.wav", "out.wav", "ZedeRU", "--report", "exact.json"});
  ASSERT_EQ(plain.program.exit_status, 0) << plain.standard_error;
  ASSERT_EQ(converted.program.exit_status, 0) << converted.standard_error;
  ASSERT_EQ(exact.program.exit_status, 0) << exact.standard_error;

  EXPECT_EQ(converted.program.standard_output, plain.program.standard_output);
  EXPECT_TRUE(read_file(folder / "out.flac") == plain_output);
  const JsonValue report = read_report_json(folder / "converted.json");
  const JsonValue exact_report = read_report_json(folder / "exact.json");
  EXPECT_EQ(member(report, {"files", "input"}).text, "in.flac");
  EXPECT_EQ(member(report, {"files", "output"}).text, "out.flac");
  EXPECT_NE(member(report, {"measurement_note"}).text.find("before it was encoded"),
            std::string::npos);
  EXPECT_EQ(member(exact_report, {"measurement_note"}).kind, JsonValue::Kind::null);
  for (const char* figure : {"integrated_lufs", "range_lu", "true_peak_dbtp", "sample_peak_dbfs"}) {
    SCOPED_TRACE(figure);
    EXPECT_EQ(member(report, {"loudness", "input", figure}).number,
              member(exact_report, {"loudness", "input", figure}).number);
  }
  // The same processing, but of every frame: none copied raw at the start or muted at the end.
  EXPECT_NEAR(member(report, {"loudness", "output", "integrated_lufs"}).number,
              member(exact_report, {"loudness", "output", "integrated_lufs"}).number, 0.1);
  EXPECT_EQ(member(report, {"duration_seconds"}).number, 4.0);
  // One value per half block of the sound (its last one incomplete), the padding's left out.
  const auto& series = member(report, {"gain_reduction", "series"}).items;
  ASSERT_EQ(series.size(), 4u);
  EXPECT_EQ(member(series[0], {"db"}).items.size(), (4u * 44100 * 4 + 32767) / 32768);
  // The loudness lines come after the formats' lines.
  const size_t loudness = converted.standard_error.find("loudness in:");
  ASSERT_NE(loudness, std::string::npos) << converted.standard_error;
  EXPECT_EQ(converted.standard_error.substr(0, loudness), plain.standard_error);
}

// A run with a loudness target: the report holds what the stage did (target, ceiling, gain, the
// limiter, the written sound's loudness and true peak), the HTML a section of it; without one,
// the JSON says null. Its output is the sound as the stage wrote it, at the output's rate and
// channels (the written file's own figures), and the sound before the stage has a column of its own.
TEST(ReportProgram, LoudnessStageIsReportedAndTheOutputIsTheSoundWritten) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.wav",
                         read_file(test_data_path("conformance/inputs/music-a.wav")).value_or("")));
  ASSERT_TRUE(write_sound(folder / "mono48.flac", tone(48000, 1, 5.0, 440),
                          SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
  const struct {
    const char* input;
    const char* output;
    double target_lufs;
  } cases[] = {{"in.wav", "out.wav", -16.0}, {"mono48.flac", "out.flac", -20.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const RunWithErrors run = run_zelmar_with_errors(
        folder, {c.input, c.output, "--loudness", std::to_string(c.target_lufs), "--report",
                 "r.json"});
    ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
    const JsonValue report = read_report_json(folder / "r.json");
    EXPECT_EQ(member(report, {"loudness_stage", "target_lufs"}).number, c.target_lufs);
    EXPECT_EQ(member(report, {"loudness_stage", "ceiling_dbtp"}).number, -1.0);
    EXPECT_NEAR(member(report, {"loudness_stage", "output_integrated_lufs"}).number,
                c.target_lufs, 0.1);
    EXPECT_LE(member(report, {"loudness_stage", "output_true_peak_dbtp"}).number, -1.0);
    const bool limited = member(report, {"loudness_stage", "limited"}).boolean;
    EXPECT_EQ(limited, run.standard_error.find(", limited (") != std::string::npos);
    EXPECT_EQ(member(report, {"loudness_stage", "deepest_limiting_db"}).number > 0, limited);
    EXPECT_NE(member(report, {"measurement_note"}).text.find("as the loudness stage wrote it"),
              std::string::npos);
    // The output column: what the file holds, as libebur128 reads the file.
    const Measured written = measure(folder / c.output);
    const JsonValue& out = member(report, {"loudness", "output"});
    EXPECT_NEAR(member(out, {"integrated_lufs"}).number, written.lufs, 0.01);
    EXPECT_NEAR(member(out, {"sample_peak_dbfs"}).number, written.sample_peak_dbfs, 0.01);
    EXPECT_LE(member(out, {"true_peak_dbtp"}).number, -1.0);
    EXPECT_NEAR(member(out, {"integrated_lufs"}).number,
                member(report, {"loudness_stage", "output_integrated_lufs"}).number, 0.015);
    // The sound before the stage, louder or quieter than the written one, with its own series.
    const JsonValue& before = member(report, {"loudness", "before_loudness_stage"});
    ASSERT_EQ(before.kind, JsonValue::Kind::object);
    EXPECT_GT(std::fabs(member(before, {"integrated_lufs"}).number -
                        member(out, {"integrated_lufs"}).number),
              0.3);
    EXPECT_EQ(member(report, {"short_term", "before_loudness_stage_lufs"}).items.size(),
              member(report, {"short_term", "output_lufs"}).items.size());
    EXPECT_EQ(member(report, {"spectrum", "before_loudness_stage_db"}).items.size(),
              member(report, {"spectrum", "output_db"}).items.size());
  }

  ASSERT_EQ(run_zelmar_with_errors(folder, {"in.wav", "out.wav", "--loudness", "-16", "--report",
                                            "r.html"}).program.exit_status, 0);
  EXPECT_NE(read_file(folder / "r.html").value_or("").find("<h2>Loudness target</h2>"),
            std::string::npos);
  ASSERT_EQ(run_zelmar_with_errors(folder, {"in.wav", "plain.wav", "--report", "plain.json"})
                .program.exit_status, 0);
  const JsonValue plain = read_report_json(folder / "plain.json");
  EXPECT_EQ(member(plain, {"loudness_stage"}).kind, JsonValue::Kind::null);
  EXPECT_EQ(member(plain, {"loudness", "before_loudness_stage"}).kind, JsonValue::Kind::null);
}

using Prepare = void (*)(const fs::path& folder);

// What becomes of the report program beside the program for a row.
enum class ReportProgram { as_built, missing, unrunnable };

struct RefusalCase {
  const char* behaviour;
  Prepare prepare;                     // extra files beside in.raw and out.raw, or null
  std::vector<std::string> arguments;
  int exit_status;
  std::string message;                 // on standard error, or on the console when `on_console`
  std::vector<std::string> listing;    // the folder afterwards
  bool on_console = false;             // the run's own error, with the console's other lines
  ReportProgram report_program = ReportProgram::as_built;
};

void make_folder(const fs::path& folder) { fs::create_directory(folder / "r.html"); }
void make_old_report(const fs::path& folder) { write_file(folder / "r.html", "old report"); }
void make_json_input(const fs::path& folder) { fs::copy_file(folder / "in.raw", folder / "s.json"); }

// Refused before anything is processed: the output file keeps its old content and no report
// or temporary file appears. A run that fails leaves an older report as it was.
TEST(ReportProgram, BadReportNamesAreRefusedBeforeProcessing) {
  const std::vector<std::string> files = {"in.raw", "out.raw"};
  const RefusalCase cases[] = {
      {"other ending", nullptr, joined(files, {"--report", "r.txt"}), 253, "must end in .html",
       {"in.raw", "out.raw"}},
      {"no name", nullptr, joined(files, {"--report"}), 253, "needs a file name",
       {"in.raw", "out.raw"}},
      {"twice", nullptr, joined(files, {"--report", "a.html", "--report", "b.json"}), 253,
       "given twice", {"in.raw", "out.raw"}},
      {"missing folder", nullptr, joined(files, {"--report", "none/r.html"}), 254,
       "No such file or directory", {"in.raw", "out.raw"}},
      {"a folder", make_folder, joined(files, {"--report", "r.html"}), 254, "Is a directory",
       {"in.raw", "out.raw", "r.html"}},
      {"the output itself", nullptr, {"in.raw", "out.json", "--report", "out.json"}, 254,
       "a sound file of this run", {"in.raw", "out.raw"}},
      {"the input itself", make_json_input, {"s.json", "out.raw", "--report", "./s.json"}, 254,
       "a sound file of this run", {"in.raw", "out.raw", "s.json"}},
      {"failed run", make_old_report, {"missing.raw", "out.raw", "--report", "r.html"}, 255,
       "\nInput file 'missing.raw' could not be opened\n", {"in.raw", "out.raw", "r.html"}, true},
      {"report program missing", nullptr, joined(files, {"--report", "r.html"}), 253,
       "--report needs zelmar2-report beside this program: ", {"in.raw", "out.raw"}, false,
       ReportProgram::missing},
      {"report program not executable", nullptr, joined(files, {"--report", "r.html"}), 253,
       "--report needs zelmar2-report beside this program: ", {"in.raw", "out.raw"}, false,
       ReportProgram::unrunnable},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(3 * kHalfBlockBytes)));
    ASSERT_TRUE(write_file(folder / "out.raw", "old output"));
    if (c.prepare != nullptr) c.prepare(folder.path());
    std::optional<ProgramFolder> programs;
    std::optional<ScopedEnvironment> copy;
    if (c.report_program != ReportProgram::as_built) {
      programs.emplace();
      if (!programs->ready()) continue;
      if (c.report_program == ReportProgram::missing) programs->remove("zelmar2-report");
      if (c.report_program == ReportProgram::unrunnable) programs->make_unrunnable("zelmar2-report");
      copy.emplace("ZELMAR_BINARY_OVERRIDE", programs->program());
    }
    const RunWithErrors run = run_zelmar_with_errors(folder, c.arguments);
    EXPECT_EQ(run.program.exit_status, c.exit_status)
        << run.program.standard_output << run.standard_error;
    const std::string& said = c.on_console ? run.program.standard_output : run.standard_error;
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'),
              c.on_console ? 0 : 1)
        << run.standard_error;
    EXPECT_EQ(read_file(folder / "out.raw"), "old output");
    EXPECT_EQ(folder_listing(folder.path()), c.listing);
    if (c.prepare == make_old_report) EXPECT_EQ(read_file(folder / "r.html"), "old report");
  }
}

// File names that try to break out of the page or the JSON show as text.
TEST(ReportProgram, AnyFileNameLeavesValidHtmlAndJson) {
  // Each name and how the JSON gives it back: a byte that is not UTF-8 as U+FFFD.
  const std::pair<std::string, std::string> names[] = {
      {"<img src=x onerror=alert(1)>.wav", "<img src=x onerror=alert(1)>.wav"},
      {"quote\"and'apostrophe.wav", "quote\"and'apostrophe.wav"},
      {"new\nline.wav", "new\nline.wav"},
      {"latin1-\xE9\x01.wav", "latin1-\xEF\xBF\xBD\x01.wav"}};
  ScratchFolder folder;
  const std::string input = sound_bytes(3 * kHalfBlockBytes);
  for (const auto& [name, shown] : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(write_file(folder / name, input));
    ASSERT_EQ(run_zelmar(folder, {name, "out.raw", "--report", "r.json"}).exit_status, 0);
    ASSERT_EQ(run_zelmar(folder, {name, "out.raw", "--report", "r.html"}).exit_status, 0);
    const JsonValue json = read_report_json(folder / "r.json");
    EXPECT_EQ(member(json, {"files", "input"}).text, shown);
    const std::string html = read_file(folder / "r.html").value_or("");
    EXPECT_EQ(zelmar::valid_utf8(html), html) << "the page is not valid UTF-8";
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("onerror=alert(1)>"), std::string::npos);
    EXPECT_EQ(html.find("quote\""), std::string::npos);
    EXPECT_EQ(html.find("new\nline"), std::string::npos);
    EXPECT_EQ(html.find('\x01'), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    fs::remove(folder / name);
  }
}

// Input and output on pipes, handed over to the report program like any --report run: the
// output on standard output is the file run's, and the report measures the same sound (read
// through the files without names the run kept), under the names "-"; a run that encodes the
// output on its way to standard output is measured as the same run into a file.
TEST(ReportProgram, RunOnPipesIsMeasuredAsTheFileRunIs) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.wav", tone(44100, 2, 4.0, 440),
                          SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const RunWithErrors file_run =
      run_zelmar_with_errors(folder, {"in.wav", "out.wav", "ZedeRU", "--report", "file.json"});
  ASSERT_EQ(file_run.program.exit_status, 0) << file_run.standard_error;
  const std::string measured = measured_part(read_file(folder / "file.json").value_or(""));
  ASSERT_FALSE(measured.empty());

  ProgramStreams streams;
  streams.input_bytes = read_file(folder / "in.wav");
  const RunWithErrors piped = run_zelmar_with_streams(
      folder, {"--report", "piped.json", "-", "-", "ZedeRU"}, streams);
  ASSERT_EQ(piped.program.exit_status, 0) << piped.standard_error;
  EXPECT_TRUE(piped.program.standard_output == read_file(folder / "out.wav"));
  EXPECT_EQ(measured_part(read_file(folder / "piped.json").value_or("")), measured);
  const JsonValue report = read_report_json(folder / "piped.json");
  EXPECT_EQ(member(report, {"files", "input"}).text, "-");
  EXPECT_EQ(member(report, {"files", "output"}).text, "-");
  // The console text and the loudness lines, all on standard error.
  EXPECT_EQ(piped.standard_error, file_run.program.standard_output + file_run.standard_error);

  const RunWithErrors encoded = run_zelmar_with_streams(
      folder, {"-", "-", "ZedeRU", "--output-format", "flac", "--report", "encoded.json"}, streams);
  ASSERT_EQ(encoded.program.exit_status, 0) << encoded.standard_error;
  EXPECT_TRUE(encoded.program.standard_output.starts_with("fLaC"));
  const RunWithErrors encoded_file = run_zelmar_with_errors(
      folder, {"in.wav", "out.flac", "ZedeRU", "--report", "encoded-file.json"});
  ASSERT_EQ(encoded_file.program.exit_status, 0) << encoded_file.standard_error;
  EXPECT_TRUE(encoded.program.standard_output == read_file(folder / "out.flac"));
  EXPECT_EQ(measured_part(read_file(folder / "encoded.json").value_or("")),
            measured_part(read_file(folder / "encoded-file.json").value_or("")));
}

}  // namespace
