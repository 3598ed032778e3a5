// The library's C interface: the exact path on buffers against the recorded runs, the streaming
// processor against the whole buffer, the converted path and files against the program, and the
// documented status code for every kind of bad argument.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "settings/settings_words.h"
#include "dsp/constants.h"
#include "json_reader.h"
#include "lib/memory_run.h"
#include "reference_cases.h"
#include "sha256.h"
#include "sound_files.h"
#include "test_data.h"
#include "whole_program.h"
#include "zelmar/zelmar.h"

namespace {

using namespace whole_program;

// Lets a unique_ptr release settings through the library's own free function, so each test's
// settings are freed on every way out of it, a failed ASSERT included.
struct SettingsDeleter {
  void operator()(zelmar_settings* s) const { zelmar_settings_free(s); }
};
using Settings = std::unique_ptr<zelmar_settings, SettingsDeleter>;

// Builds settings from preset or advanced words, as the program takes them after its two file
// names. A refused word list is recorded as a test failure, but the settings are still returned,
// so the test goes on.
Settings settings_from(const std::vector<std::string>& words) {
  Settings settings(zelmar_settings_new());
  // The pointers point into `words`, which outlives the call that reads them.
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  EXPECT_EQ(zelmar_settings_from_words(settings.get(), pointers.data(),
                                       static_cast<int>(pointers.size())),
            ZELMAR_OK);
  return settings;
}

// Reads raw bytes as interleaved 16-bit stereo and keeps only whole 4-byte frames. For example, 10
// bytes give 10 / 4 * 2 = 4 samples (two frames), and the last 2 bytes are dropped. The copy is in
// the host's byte order.
std::vector<short> samples_of(const std::string& bytes) {
  std::vector<short> samples(bytes.size() / 4 * 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(short));
  return samples;
}

// A file that cannot be read gives an empty string, and so no samples, instead of stopping the
// test.
std::string test_input(const std::string& name) {
  return read_file(reference_case_folder() / "inputs" / name).value_or("");
}

// --- The exact path on buffers against every recorded run of it ---------------------------------

// The recorded runs that take the exact path from a named file: exit code 0, no options, and at
// least one frame of input.
std::vector<ReferenceCase> exact_path_cases() {
  // Recorded runs that are not picked are left out of this suite and are not reported as failures.
  std::vector<ReferenceCase> cases;
  for (const ReferenceCase& c : load_reference_cases()) {
    // Runs that failed, read the dash as input, have the dash as their hash or have no arguments
    // are skipped.
    if (c.exit_status != 0 || c.input == "-" || c.sha256 == "-" || c.arguments.empty()) continue;
    bool options = false;
    // rfind with position 0 tests whether the argument starts with a dash. A negative number word
    // such as "-2" also counts as an option, so such runs are left out too.
    for (const std::string& argument : c.arguments) options |= argument.rfind("-", 0) == 0;
    std::error_code missing;
    // The error_code overload does not throw: a missing input sets `missing` and is skipped below.
    // Fewer than 4 bytes hold no whole stereo frame.
    const auto bytes = fs::file_size(reference_case_folder() / "inputs" / c.input, missing);
    if (options || missing || bytes < 4) continue;
    cases.push_back(c);
  }
  return cases;
}

// Each instance is one recorded run from exact_path_cases, named by reference_case_name.
class ExactPathOnBuffers : public testing::TestWithParam<ReferenceCase> {};

// The buffer's result, made into the file the program writes (the output completed with zeros to
// the input's odd length, then the input's first and last 512 bytes copied over it), has the
// recorded SHA-256: every processed sample is the program's.
TEST_P(ExactPathOnBuffers, GivesTheProgramsSamples) {
  const ReferenceCase& c = GetParam();
  const std::string input = test_input(c.input);
  // The settings words are the arguments after the input and output names. The min keeps begin() +
  // 2 inside a list shorter than two.
  const std::vector<std::string> words(c.arguments.begin() + std::min<size_t>(2, c.arguments.size()),
                                       c.arguments.end());
  Settings settings = settings_from(words);
  // Stays 0 if the get fails, which treats the equalizer as off.
  double eq = 0;
  zelmar_settings_get(settings.get(), "auto_eq", &eq);
  if (input.size() % 4 != 0 && eq > 0) {
    GTEST_SKIP() << "the bytes after the last whole frame, which a buffer has no place for, reach "
                    "the equalizer's first window in the program";
  }
  std::vector<short> samples = samples_of(input);
  // Filled with 1234 rather than zeros, so a sample the call never writes shows up in the hash
  // instead of passing as silence.
  std::vector<short> output(samples.size(), 1234);
  ASSERT_EQ(zelmar_process_int16(settings.get(), samples.data(), samples.size() / 2,
                                 output.data()),
            ZELMAR_OK);
  // The rebuilt file has the input's byte length. Bytes past the last whole frame stay zero: an
  // input of 1030 bytes gets 257 frames (1028 bytes) of output and 2 zero bytes.
  std::string file(input.size(), '\0');
  std::memcpy(file.data(), output.data(), output.size() * sizeof(short));
  // For an input shorter than 512 bytes, `ends` is its whole length, and the two copies below both
  // put back the entire input.
  const size_t ends = std::min<size_t>(512, input.size());
  // Both copies take from the input, so when the head and tail ranges overlap (inputs under 1024
  // bytes), their order does not change the result.
  file.replace(input.size() - ends, ends, input, input.size() - ends, ends);
  file.replace(0, ends, input, 0, ends);
  EXPECT_EQ(sha256_hex(file), c.sha256);

  // In place, the same.
  ASSERT_EQ(zelmar_process_int16(settings.get(), samples.data(), samples.size() / 2,
                                 samples.data()),
            ZELMAR_OK);
  // The same settings are used again, so this also shows that a run leaves them unchanged.
  EXPECT_EQ(samples, output);

  // In place on three threads, which read ahead of the writes, the same.
  samples = samples_of(input);
  // `samples` was overwritten by the in-place run above, so it is read from the input again first.
  // With three threads, the threads read ahead of the writes made in place.
  ASSERT_EQ(zelmar_settings_set(settings.get(), "threads", 3), ZELMAR_OK);
  ASSERT_EQ(zelmar_process_int16(settings.get(), samples.data(), samples.size() / 2,
                                 samples.data()),
            ZELMAR_OK);
  EXPECT_EQ(samples, output);
}

INSTANTIATE_TEST_SUITE_P(Recorded, ExactPathOnBuffers, testing::ValuesIn(exact_path_cases()),
                         reference_case_name);

// --- The settings ------------------------------------------------------------------------------

// The summary is the one the program printed in the recorded run, in each of the three ways.
TEST(LibrarySettings, SummaryIsTheProgramsForEveryWay) {
  // One recorded run for each way of giving settings. The ids must exist in the recorded cases.
  for (const char* id : {"example1", "preset-lin120", "adv-autoeq", "simple-weighted"}) {
    SCOPED_TRACE(id);
    // If no case has the id, `c` keeps its empty id and the ASSERT below stops this iteration. If
    // several cases match, the last one is used.
    ReferenceCase c;
    for (const ReferenceCase& each : load_reference_cases()) {
      if (each.id == id) c = each;
    }
    ASSERT_EQ(c.id, id);
    // Drops the input and output names. This assumes the chosen runs have at least two arguments.
    Settings settings = settings_from({c.arguments.begin() + 2, c.arguments.end()});
    size_t length = 0;
    // Asking with no room must report ZELMAR_ERROR_TOO_SMALL and still give the length needed.
    EXPECT_EQ(zelmar_settings_summary(settings.get(), nullptr, 0, &length), ZELMAR_ERROR_TOO_SMALL);
    // One more byte than the reported length, for the terminator; the resize then trims the text
    // back to `length`.
    std::string text(length + 1, '\0');
    ASSERT_EQ(zelmar_settings_summary(settings.get(), text.data(), text.size(), &length), ZELMAR_OK);
    text.resize(length);
    const std::string console =
        read_file(reference_case_folder() / "expected" / (c.id + ".stdout")).value_or("");
    // The summary only needs to appear somewhere in the program's console output, which also holds
    // other lines.
    EXPECT_NE(console.find(text), std::string::npos) << text;
  }
}

TEST(LibrarySettings, NamedFieldsGiveTheSameSettingsAsWords) {
  // ADVANCED followed by thirteen numbers. Each of the fifteen names below is read from these
  // settings and set on fresh ones.
  Settings from_words = settings_from({"ADVANCED", "35", "40", "20", "35", "60", "40", "20", "35",
                                       "60", "60", "50", "0", "30"});
  Settings by_name(zelmar_settings_new());
  for (const char* name : {"split_frequency", "split_slope", "threshold_high", "threshold_low",
                           "attack_high", "attack_low", "release_high", "release_low",
                           "gain_high", "gain_low", "bass_width", "auto_eq", "attack_curve",
                           "weighted_curve", "linearity"}) {
    // The value read back is the one set, so any change the words make to a field is carried over
    // as it is.
    double value = 0;
    ASSERT_EQ(zelmar_settings_get(from_words.get(), name, &value), ZELMAR_OK) << name;
    ASSERT_EQ(zelmar_settings_set(by_name.get(), name, value), ZELMAR_OK) << name;
  }
  const std::string input = test_input("mix.wav");
  std::vector<short> samples = samples_of(input);
  std::vector<short> a(samples.size()), b(samples.size());
  // The status is compared with a literal 0 here, not with the named code the other calls use.
  ASSERT_EQ(zelmar_process_int16(from_words.get(), samples.data(), samples.size() / 2, a.data()), 0);
  ASSERT_EQ(zelmar_process_int16(by_name.get(), samples.data(), samples.size() / 2, b.data()), 0);
  EXPECT_EQ(a, b);
  // Loudness is not among the fields copied, so on fresh settings it reads back as NaN, which
  // means no loudness target.
  double loudness = 0;
  EXPECT_EQ(zelmar_settings_get(by_name.get(), "loudness", &loudness), ZELMAR_OK);
  EXPECT_TRUE(std::isnan(loudness));
}

// Threads processing at the same time, each with its own settings, get what each gets alone.
TEST(LibraryThreads, ProcessingAtOnceGivesWhatEachGivesAlone) {
  // All threads read this one buffer at once and never write to it.
  const std::vector<short> samples = samples_of(test_input("music-a.wav"));
  const std::vector<std::vector<std::string>> words = {
      {"ZedeRU"}, {"50", "40", "10", "10"}, {"35", "40", "20", "20", "35", "60", "40", "60", "50", "0", "1"}};
  std::vector<Settings> settings;
  // The results of each settings run alone, one after another, are the reference for the
  // concurrent runs.
  std::vector<std::vector<short>> alone(words.size(), std::vector<short>(samples.size()));
  for (size_t i = 0; i < words.size(); ++i) {
    settings.push_back(settings_from(words[i]));
    ASSERT_EQ(zelmar_process_int16(settings[i].get(), samples.data(), samples.size() / 2,
                                   alone[i].data()),
              ZELMAR_OK);
  }
  std::vector<std::vector<short>> together(words.size(), std::vector<short>(samples.size()));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < words.size(); ++i) {
    // `i` is captured by value, so each thread keeps its own index. Everything else is captured by
    // reference and outlives the threads, because they are joined before it is read.
    threads.emplace_back([&, i] {
      // Two rounds per thread make the calls overlap for longer, and show that a second run on the
      // same settings gives the same output. The status is not checked: the output comparison
      // catches a failure.
      for (int round = 0; round < 2; ++round) {
        zelmar_process_int16(settings[i].get(), samples.data(), samples.size() / 2,
                             together[i].data());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < words.size(); ++i) EXPECT_TRUE(together[i] == alone[i]) << i;
}

// --- Streaming -----------------------------------------------------------------------------------

// Feeds `samples` in pieces of the sizes given (in turn, over and over) and returns the output
// after the latency, the finishing frames included.
std::vector<short> streamed(zelmar_stream* stream, const std::vector<short>& samples,
                            const std::vector<size_t>& pieces) {
  // Room for the input plus the latency, at two samples a frame. For example, 1000 frames with a
  // latency of 3 give 2006 samples, and dropping the first 6 leaves 2000, the input's length.
  std::vector<short> output(samples.size() + 2 * zelmar_stream_latency(stream));
  size_t done = 0;
  // Counts frames, while `samples` holds two values a frame. `turn` cycles through the piece
  // sizes, and the last piece is cut to what is left.
  for (size_t turn = 0; done < samples.size() / 2; ++turn) {
    const size_t piece = std::min(pieces[turn % pieces.size()], samples.size() / 2 - done);
    // Output goes to the same offset as its input. The stream's output runs `latency` frames
    // behind, so the finishing frames land in the room past the input.
    EXPECT_EQ(zelmar_stream_process(stream, samples.data() + 2 * done, output.data() + 2 * done,
                                    piece),
              ZELMAR_OK);
    done += piece;
  }
  // finish writes the last latency frames after the input-length part of the buffer.
  EXPECT_EQ(zelmar_stream_finish(stream, output.data() + samples.size()), ZELMAR_OK);
  const size_t latency_samples = 2 * zelmar_stream_latency(stream);
  // The min only matters if the latency is longer than the buffer, which the buffer's size
  // excludes here. Each non-zero sample is its own failure.
  for (size_t i = 0; i < std::min(latency_samples, output.size()); ++i) {
    if (output[i] != 0) ADD_FAILURE() << "the latency's output is not silent at " << i;
  }
  return {output.begin() + static_cast<ptrdiff_t>(latency_samples), output.end()};
}

// One streaming case: the settings words and the piece sizes in frames. An empty `pieces` means
// 200 random sizes.
struct StreamCase {
  const char* name;
  std::vector<std::string> words;
  std::vector<size_t> pieces;
};

class Streaming : public testing::TestWithParam<StreamCase> {};

TEST_P(Streaming, EqualsTheWholeBufferAfterTheLatency) {
  // A copy, not a reference, because an empty `pieces` is filled in below.
  StreamCase c = GetParam();
  if (c.pieces.empty()) {
    // Random sizes from one frame to two half blocks, the same on every run.
    std::mt19937 random(21);
    // The fixed seed gives the same 200 sizes on every run, so a failure can be repeated.
    std::uniform_int_distribution<size_t> size(1, 16384);
    for (int i = 0; i < 200; ++i) c.pieces.push_back(size(random));
  }
  Settings settings = settings_from(c.words);
  // Not a whole number of half blocks, so that the finishing steps count.
  std::vector<short> samples = samples_of(test_input("music-a.wav"));
  // Drops the last 1000 frames of the file.
  samples.resize(samples.size() - 2 * 1000);
  double eq = 0;
  zelmar_settings_get(settings.get(), "auto_eq", &eq);
  std::vector<float> curve(ZELMAR_CURVE_LENGTH);
  std::vector<short> whole(samples.size());
  // A value no call returns, so a `status` that zelmar_stream_new never set fails the check below.
  int status = -99;
  std::unique_ptr<zelmar_stream, void (*)(zelmar_stream*)> stream(nullptr, zelmar_stream_free);
  // With the equalizer on, a stream needs its curve when it is made, so the curve is first
  // surveyed over the whole buffer.
  if (eq > 0) {
    ASSERT_EQ(zelmar_survey_int16(settings.get(), samples.data(), samples.size() / 2,
                                  curve.data()),
              ZELMAR_OK);
    stream.reset(zelmar_stream_new(settings.get(), curve.data(), &status));
    // The whole buffer with that curve, from silence (the survey's window is not carried over).
    zelmar::BlockSettings block;
    zelmar::SummaryExtras extras;
    std::string console;
    // The same words are read again into the program's internal settings, so that run_on_memory
    // can be given the surveyed curve. 0 means the words were accepted.
    ASSERT_EQ(zelmar::read_settings_words(c.words, block, extras, console), 0);
    zelmar::RunOptions options;
    options.eq_curve = curve.data();
    ASSERT_EQ(zelmar::lib::run_on_memory(block, samples.data(), samples.size(), whole.data(),
                                         options),
              0);
  } else {
    // With the equalizer off, the stream takes no curve, and the library's own buffer call is the
    // reference.
    stream.reset(zelmar_stream_new(settings.get(), nullptr, &status));
    ASSERT_EQ(zelmar_process_int16(settings.get(), samples.data(), samples.size() / 2,
                                   whole.data()),
              ZELMAR_OK);
  }
  ASSERT_EQ(status, ZELMAR_OK);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(streamed(stream.get(), samples, c.pieces), whole);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, Streaming,
    testing::Values(StreamCase{"OneFrame", {}, {1}},
                    StreamCase{"Primes", {"50", "30", "10", "10"}, {2, 3, 5, 7, 11, 13, 8191, 8209}},
                    StreamCase{"TenThousand", {"35", "40", "20", "20", "35", "60", "40", "60", "50", "0", "1"}, {10000}},
                    StreamCase{"PresetWithCurveRandom", {"ZedeRU"}, {}},
                    StreamCase{"AdvancedEqPrimes", {"ADVANCED", "60", "50", "30", "20", "50", "20", "25", "50", "70", "30", "80", "1", "30"}, {97, 1, 16411}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// --- The converted path and files, against the program ------------------------------------------

std::vector<float> read_floats(const fs::path& path, SF_INFO& info) {
  // Reset first, so that a file which fails to open leaves zero channels and frames. The caller's
  // checks on them then fail instead of reading old values.
  info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  // frames * channels is multiplied in libsndfile's count type before the cast to size_t.
  std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

struct FloatCase {
  const char* name;
  int rate;
  int channels;
  // The settings words come before any program options, which are added to the command line only.
  std::vector<std::string> words;  // settings, then program options
  // Set through the "loudness" field on the library side, and passed as --loudness to the program.
  double loudness;                 // NaN: none
};

class FloatAudio : public testing::TestWithParam<FloatCase> {};

// A float WAV through the program comes back as a float WAV of the same shape: the library's
// float buffer gives the same samples, bit for bit.
TEST_P(FloatAudio, GivesTheProgramsConvertedOutput) {
  const FloatCase& c = GetParam();
  ScratchFolder folder;
  // A 2.3-second 440 Hz tone at the case's rate and channel count, written as 32-bit float WAV.
  const Sound sound = tone(c.rate, c.channels, 2.3, 440.0);
  ASSERT_TRUE(write_sound(folder / "in.wav", sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  std::vector<std::string> arguments = joined({"in.wav", "out.wav"}, c.words);
  if (!std::isnan(c.loudness)) {
    arguments.push_back("--loudness");
    // The cast to int truncates: -16.0 is passed as "-16". A loudness with a fraction would reach
    // the program and the library differently.
    arguments.push_back(std::to_string(static_cast<int>(c.loudness)));
  }
  // The program's error output is captured and thrown away, which keeps the test log quiet. Its
  // standard output is shown only if it fails.
  testing::internal::CaptureStderr();
  const ProgramRun run = run_zelmar(folder, arguments);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(run.exit_status, 0) << run.standard_output;
  SF_INFO info;
  const std::vector<float> expected = read_floats(folder / "out.wav", info);
  ASSERT_EQ(info.channels, c.channels);
  // The program must keep the length in frames, or the comparison below would cover different
  // spans.
  ASSERT_EQ(info.frames, sound.frames());

  Settings settings = settings_from(c.words);
  if (!std::isnan(c.loudness)) {
    ASSERT_EQ(zelmar_settings_set(settings.get(), "loudness", c.loudness), ZELMAR_OK);
  }
  std::vector<float> output(sound.samples.size());
  ASSERT_EQ(zelmar_process_float(settings.get(), sound.samples.data(),
                                 static_cast<size_t>(sound.frames()), c.channels, c.rate,
                                 output.data()),
            ZELMAR_OK);
  // Compared as bits, not values, so a difference such as -0 against 0 also counts as a mismatch.
  const BitMismatches mismatches =
      compare_bits(output.data(), expected.data(), expected.size());
  EXPECT_EQ(mismatches.count, 0u) << "first at " << mismatches.first;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FloatAudio,
    testing::Values(FloatCase{"Mono48k", 48000, 1, {"ZedeRU"}, std::nan("")},
                    FloatCase{"Stereo22k", 22050, 2, {"50", "40", "10", "10"}, std::nan("")},
                    FloatCase{"Stereo44kLoudness", 44100, 2, {}, -16.0}),
    [](const testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

TEST(LibraryFiles, WritesWhatTheProgramWrites) {
  // The codec helper is beside the program under test, not beside the test program.
  const ScopedEnvironment companions(
      "ZELMAR_PROGRAM_DIR", fs::path(program_under_test()).parent_path().string());
  ScratchFolder folder;
  // A 1.5-second 300 Hz mono tone at 32 kHz, as 16-bit FLAC.
  const Sound sound = tone(32000, 1, 1.5, 300.0);
  ASSERT_TRUE(write_sound(folder / "in.flac", sound, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  testing::internal::CaptureStderr();
  const ProgramRun run =
      run_zelmar(folder, {"in.flac", "program.flac", "ZedeRU", "--true-peak", "-2"});
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(run.exit_status, 0);
  Settings settings = settings_from({"ZedeRU"});
  ASSERT_EQ(zelmar_settings_set(settings.get(), "true_peak", -2.0), ZELMAR_OK);
  // Filled with text beforehand, so the empty-string check shows that a success clears the
  // message.
  char message[256] = "unchanged";
  const std::string in = (folder / "in.flac").string();
  const std::string out = (folder / "library.flac").string();
  EXPECT_EQ(zelmar_process_file(settings.get(), in.c_str(), out.c_str(), nullptr, message, sizeof message),
            ZELMAR_OK);
  EXPECT_STREQ(message, "");
  EXPECT_TRUE(read_file(folder / "library.flac") == read_file(folder / "program.flac"));
  // Only the three sound files may remain, so no temporary file is left in the folder.
  EXPECT_EQ(folder_listing(folder.path()),
            (std::vector<std::string>{"in.flac", "library.flac", "program.flac"}));

  const std::string missing = (folder / "missing.wav").string();
  EXPECT_EQ(zelmar_process_file(settings.get(), missing.c_str(), out.c_str(), nullptr, message,
                                sizeof message),
            ZELMAR_ERROR_INPUT);
  EXPECT_NE(std::string(message).find("could not be opened"), std::string::npos) << message;
}

// The loudness part of a JSON report: the same for the same sound and settings.
std::string loudness_block(const std::string& report) {
  const size_t start = report.find("\"loudness\": {");
  if (start == std::string::npos) return "no loudness in the report";
  return report.substr(start, report.find("\n  },\n", start) - start);
}

TEST(LibraryFiles, WritesTheProgramsReport) {
  const ScopedEnvironment companions(
      "ZELMAR_PROGRAM_DIR", fs::path(program_under_test()).parent_path().string());
  ScratchFolder folder;
  // The test file's bytes are copied as they are, so the program and the library read the same
  // input.
  ASSERT_TRUE(write_file(folder / "in.wav", test_input("music-a.wav")));
  testing::internal::CaptureStderr();
  const ProgramRun run =
      run_zelmar(folder, {"in.wav", "program.wav", "ZedeRU", "--report", "program.json"});
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(run.exit_status, 0);
  Settings settings = settings_from({"ZedeRU"});
  const std::string in = (folder / "in.wav").string(), out = (folder / "library.wav").string();
  const std::string report = (folder / "library.json").string();
  // A null message with no room is accepted.
  EXPECT_EQ(zelmar_process_file(settings.get(), in.c_str(), out.c_str(), report.c_str(), nullptr, 0),
            ZELMAR_OK);
  EXPECT_TRUE(read_file(folder / "library.wav") == read_file(folder / "program.wav"));
  EXPECT_EQ(loudness_block(read_file(folder / "library.json").value_or("")),
            loudness_block(read_file(folder / "program.json").value_or("")));

  // A report name with any ending other than .html or .json is refused as a settings error, before
  // any sound is written.
  char message[256];
  const std::string bad = (folder / "report.txt").string();
  EXPECT_EQ(zelmar_process_file(settings.get(), in.c_str(), out.c_str(), bad.c_str(), message,
                                sizeof message),
            ZELMAR_ERROR_SETTINGS);
  EXPECT_NE(std::string(message).find(".html or .json"), std::string::npos) << message;
}

// --- Measuring ------------------------------------------------------------------------------------

TEST(LibraryMeasure, GivesTheReportsFiguresAndNoneForSilence) {
  // A CD-quality file, which the report measures as its 16-bit samples: the library's figures of
  // those samples are the report's, to the report's two decimals.
  const Sound sound = tone(44100, 2, 5.0, 1000.0);
  // Each float is scaled by 32767 and rounded. The samples are the same 16-bit values the WAV
  // written below holds.
  std::vector<short> shorts(sound.samples.size());
  for (size_t i = 0; i < shorts.size(); ++i) {
    shorts[i] = static_cast<short>(std::lround(sound.samples[i] * 32767.0f));
  }
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.wav", canonical_wav(shorts)));
  ASSERT_EQ(run_zelmar(folder, {"in.wav", "out.wav", "--report", "r.json"}).exit_status, 0);
  std::string error;
  const std::optional<JsonValue> report =
      read_json(read_file(folder / "r.json").value_or(""), error);
  ASSERT_TRUE(report.has_value()) << error;
  const JsonValue* loudness = report->at("loudness");
  const JsonValue* input = loudness != nullptr ? loudness->at("input") : nullptr;
  ASSERT_NE(input, nullptr) << "the report has no loudness of the input";
  zelmar_loudness from_shorts{};
  // shorts.size() / 2 is the frame count, with two channels.
  ASSERT_EQ(zelmar_measure_int16(shorts.data(), shorts.size() / 2, 2, 44100, &from_shorts),
            ZELMAR_OK);
  const std::pair<const char*, double> library_figures[] = {
      {"integrated_lufs", from_shorts.integrated_lufs},
      {"range_lu", from_shorts.range_lu},
      {"true_peak_dbtp", from_shorts.true_peak_dbtp},
      {"sample_peak_dbfs", from_shorts.sample_peak_dbfs},
      {"max_short_term_lufs", from_shorts.max_short_term_lufs}};
  for (const auto& [name, figure] : library_figures) {
    const JsonValue* reported = input->at(name);
    ASSERT_NE(reported, nullptr) << name;
    ASSERT_EQ(reported->kind, JsonValue::Kind::number) << name;
    // The report rounds to two decimals, so it can be off by up to 0.005. The 0.0051 tolerance
    // leaves a little over that for the library's own rounding.
    EXPECT_NEAR(figure, reported->number, 0.0051) << name;
  }
  // The tone's peak is expected at 0.45 of full scale: 20·log10(0.45) is about -6.94 dBFS.
  EXPECT_NEAR(from_shorts.sample_peak_dbfs, 20 * std::log10(0.45), 0.1);

  // The same sound as floats measures within a rounding of its 16-bit samples.
  zelmar_loudness figures{};
  ASSERT_EQ(zelmar_measure_float(sound.samples.data(), static_cast<size_t>(sound.frames()), 2,
                                 44100, &figures),
            ZELMAR_OK);
  EXPECT_NEAR(figures.integrated_lufs, from_shorts.integrated_lufs, 0.01);
  EXPECT_NEAR(figures.true_peak_dbtp, from_shorts.true_peak_dbtp, 0.01);
  EXPECT_NEAR(figures.max_short_term_lufs, from_shorts.max_short_term_lufs, 0.01);

  // One second of silence at 48 kHz: it has no integrated loudness and no peak, so both figures
  // come back as NaN instead of a number.
  const std::vector<float> silence(48000, 0.0f);
  ASSERT_EQ(zelmar_measure_float(silence.data(), silence.size(), 1, 48000, &figures), ZELMAR_OK);
  EXPECT_TRUE(std::isnan(figures.integrated_lufs));
  EXPECT_TRUE(std::isnan(figures.sample_peak_dbfs));
}

// --- Bad arguments ----------------------------------------------------------------------------------

struct BadCall {
  // Shown with a failure, because the test names are only numbered.
  const char* what;
  // A plain function pointer, so each lambda in the table captures nothing, and the data the calls
  // use must be global or static.
  int (*call)();
  // The status code the call must return.
  int expected;
};

// Two stereo frames, enough for the calls that pass 2 frames.
const short kShorts[4] = {1, 2, 3, 4};
short g_out[4];
float g_floats[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
float g_float_out[6];
// One stereo frame whose first sample is not a number. kInfinities below is read as two mono
// frames.
const float kNaNs[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
const float kInfinities[2] = {std::numeric_limits<float>::infinity(), 0.0f};
// A curve passed where the check under test must refuse the call for another reason.
float g_curve[ZELMAR_CURVE_LENGTH];

// Built once on first use and kept until exit. Every bad call in the table shares it.
zelmar_settings* defaults() {
  static Settings settings(zelmar_settings_new());
  return settings.get();
}
// Settings from the "ZedeRU" preset. They are used where a call needs the equalizer on, as the
// surveys and the curve checks on streams do.
zelmar_settings* with_eq() {
  static Settings settings = settings_from({"ZedeRU"});
  return settings.get();
}
zelmar_loudness g_loudness;
// Eight bytes: too short for the summary, so the summary call with this buffer must report
// ZELMAR_ERROR_TOO_SMALL.
char g_text[8];

// Each row is one call the library must refuse, with the code it must give. Several rows per
// function test one argument each, while the rest of the arguments are valid.
const BadCall kBadCalls[] = {
    {"words: null settings", [] { return zelmar_settings_from_words(nullptr, nullptr, 0); }, ZELMAR_ERROR_INVALID},
    {"words: negative count", [] { return zelmar_settings_from_words(defaults(), nullptr, -1); }, ZELMAR_ERROR_INVALID},
    {"words: null words", [] { return zelmar_settings_from_words(defaults(), nullptr, 2); }, ZELMAR_ERROR_INVALID},
    {"words: null word", [] { const char* w[] = {"35", nullptr}; return zelmar_settings_from_words(defaults(), w, 2); }, ZELMAR_ERROR_INVALID},
    {"words: short advanced", [] { const char* w[] = {"ADVANCED", "1"}; return zelmar_settings_from_words(defaults(), w, 2); }, ZELMAR_ERROR_SETTINGS},
    {"words: linearity 0", [] { const char* w[] = {"ZedeRU", "0"}; return zelmar_settings_from_words(defaults(), w, 2); }, ZELMAR_ERROR_SETTINGS},
    {"words: an option word", [] { const char* w[] = {"ZedeRU", "--loudness", "-14"}; return zelmar_settings_from_words(defaults(), w, 3); }, ZELMAR_ERROR_SETTINGS},
    {"set: null settings", [] { return zelmar_settings_set(nullptr, "auto_eq", 1); }, ZELMAR_ERROR_INVALID},
    {"set: null name", [] { return zelmar_settings_set(defaults(), nullptr, 1); }, ZELMAR_ERROR_INVALID},
    {"set: unknown name", [] { return zelmar_settings_set(defaults(), "volume", 1); }, ZELMAR_ERROR_UNKNOWN_NAME},
    {"set: NaN", [] { return zelmar_settings_set(defaults(), "gain_low", std::nan("")); }, ZELMAR_ERROR_INVALID},
    {"set: infinite", [] { return zelmar_settings_set(defaults(), "gain_low", HUGE_VAL); }, ZELMAR_ERROR_INVALID},
    {"set: past float", [] { return zelmar_settings_set(defaults(), "gain_low", 1e300); }, ZELMAR_ERROR_INVALID},
    {"set: loudness out of range", [] { return zelmar_settings_set(defaults(), "loudness", 3); }, ZELMAR_ERROR_INVALID},
    {"set: ceiling out of range", [] { return zelmar_settings_set(defaults(), "true_peak", -30); }, ZELMAR_ERROR_INVALID},
    {"set: linearity 0", [] { return zelmar_settings_set(defaults(), "linearity", 0); }, ZELMAR_ERROR_INVALID},
    {"set: threads below 0", [] { return zelmar_settings_set(defaults(), "threads", -1); }, ZELMAR_ERROR_INVALID},
    {"set: threads past 64", [] { return zelmar_settings_set(defaults(), "threads", 65); }, ZELMAR_ERROR_INVALID},
    {"set: equalizer past 100", [] { return zelmar_settings_set(defaults(), "auto_eq", 101); }, ZELMAR_ERROR_INVALID},
    {"get: null value", [] { return zelmar_settings_get(defaults(), "auto_eq", nullptr); }, ZELMAR_ERROR_INVALID},
    {"get: unknown name", [] { double v; return zelmar_settings_get(defaults(), "x", &v); }, ZELMAR_ERROR_UNKNOWN_NAME},
    {"summary: null settings", [] { return zelmar_settings_summary(nullptr, g_text, 8, nullptr); }, ZELMAR_ERROR_INVALID},
    {"summary: null text with room", [] { return zelmar_settings_summary(defaults(), nullptr, 8, nullptr); }, ZELMAR_ERROR_INVALID},
    {"summary: too small", [] { return zelmar_settings_summary(defaults(), g_text, 8, nullptr); }, ZELMAR_ERROR_TOO_SMALL},
    {"int16: null settings", [] { return zelmar_process_int16(nullptr, kShorts, 2, g_out); }, ZELMAR_ERROR_INVALID},
    {"int16: null input", [] { return zelmar_process_int16(defaults(), nullptr, 2, g_out); }, ZELMAR_ERROR_INVALID},
    {"int16: null output", [] { return zelmar_process_int16(defaults(), kShorts, 2, nullptr); }, ZELMAR_ERROR_INVALID},
    {"int16: no frames", [] { return zelmar_process_int16(defaults(), kShorts, 0, g_out); }, ZELMAR_ERROR_INVALID},
    {"int16: negative length", [] { return zelmar_process_int16(defaults(), kShorts, static_cast<size_t>(-1), g_out); }, ZELMAR_ERROR_INVALID},
    {"float: null settings", [] { return zelmar_process_float(nullptr, g_floats, 3, 2, 44100, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"float: null input", [] { return zelmar_process_float(defaults(), nullptr, 3, 2, 44100, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"float: null output", [] { return zelmar_process_float(defaults(), g_floats, 3, 2, 44100, nullptr); }, ZELMAR_ERROR_INVALID},
    {"float: no frames", [] { return zelmar_process_float(defaults(), g_floats, 0, 2, 44100, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"float: negative length", [] { return zelmar_process_float(defaults(), g_floats, static_cast<size_t>(-3), 2, 44100, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"float: 3 channels", [] { return zelmar_process_float(defaults(), g_floats, 2, 3, 44100, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"float: 0 channels", [] { return zelmar_process_float(defaults(), g_floats, 2, 0, 44100, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"float: rate 0", [] { return zelmar_process_float(defaults(), g_floats, 3, 2, 0, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"float: negative rate", [] { return zelmar_process_float(defaults(), g_floats, 3, 2, -44100, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"float: NaN sample", [] { return zelmar_process_float(defaults(), kNaNs, 1, 2, 44100, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"float: infinite sample", [] { return zelmar_process_float(defaults(), kInfinities, 2, 1, 44100, g_float_out); }, ZELMAR_ERROR_INVALID},
    {"file: null settings", [] { return zelmar_process_file(nullptr, "a.wav", "b.wav", nullptr, nullptr, 0); }, ZELMAR_ERROR_INVALID},
    {"file: null input", [] { return zelmar_process_file(defaults(), nullptr, "b.wav", nullptr, nullptr, 0); }, ZELMAR_ERROR_INVALID},
    {"file: null output", [] { return zelmar_process_file(defaults(), "a.wav", nullptr, nullptr, nullptr, 0); }, ZELMAR_ERROR_INVALID},
    {"file: empty name", [] { return zelmar_process_file(defaults(), "", "b.wav", nullptr, nullptr, 0); }, ZELMAR_ERROR_INVALID},
    {"file: standard input", [] { return zelmar_process_file(defaults(), "-", "b.wav", nullptr, nullptr, 0); }, ZELMAR_ERROR_INVALID},
    {"file: null message with room", [] { return zelmar_process_file(defaults(), "a.wav", "b.wav", nullptr, nullptr, 5); }, ZELMAR_ERROR_INVALID},
    {"survey: equalizer off", [] { return zelmar_survey_int16(defaults(), kShorts, 2, g_curve); }, ZELMAR_ERROR_INVALID},
    {"survey: null input", [] { return zelmar_survey_int16(with_eq(), nullptr, 2, g_curve); }, ZELMAR_ERROR_INVALID},
    {"survey: null curve", [] { return zelmar_survey_int16(with_eq(), kShorts, 2, nullptr); }, ZELMAR_ERROR_INVALID},
    {"survey: no frames", [] { return zelmar_survey_int16(with_eq(), kShorts, 0, g_curve); }, ZELMAR_ERROR_INVALID},
    {"survey: null settings", [] { return zelmar_survey_int16(nullptr, kShorts, 2, g_curve); }, ZELMAR_ERROR_INVALID},
    {"measure: null input", [] { return zelmar_measure_float(nullptr, 3, 2, 44100, &g_loudness); }, ZELMAR_ERROR_INVALID},
    {"measure: null result", [] { return zelmar_measure_float(g_floats, 3, 2, 44100, nullptr); }, ZELMAR_ERROR_INVALID},
    {"measure: no frames", [] { return zelmar_measure_float(g_floats, 0, 2, 44100, &g_loudness); }, ZELMAR_ERROR_INVALID},
    {"measure: 3 channels", [] { return zelmar_measure_float(g_floats, 2, 3, 44100, &g_loudness); }, ZELMAR_ERROR_INVALID},
    {"measure: rate 0", [] { return zelmar_measure_float(g_floats, 3, 2, 0, &g_loudness); }, ZELMAR_ERROR_INVALID},
    {"measure: NaN", [] { return zelmar_measure_float(kNaNs, 1, 2, 44100, &g_loudness); }, ZELMAR_ERROR_INVALID},
    {"measure: infinite", [] { return zelmar_measure_float(kInfinities, 2, 1, 44100, &g_loudness); }, ZELMAR_ERROR_INVALID},
    {"measure int16: 3 channels", [] { return zelmar_measure_int16(kShorts, 1, 3, 44100, &g_loudness); }, ZELMAR_ERROR_INVALID},
    {"measure int16: rate 0", [] { return zelmar_measure_int16(kShorts, 2, 2, 0, &g_loudness); }, ZELMAR_ERROR_INVALID},
    {"measure int16: null input", [] { return zelmar_measure_int16(nullptr, 2, 2, 44100, &g_loudness); }, ZELMAR_ERROR_INVALID},
    {"stream: null stream", [] { return zelmar_stream_process(nullptr, kShorts, g_out, 2); }, ZELMAR_ERROR_INVALID},
    {"stream: finish null stream", [] { return zelmar_stream_finish(nullptr, g_out); }, ZELMAR_ERROR_INVALID},
};

class BadArguments : public testing::TestWithParam<BadCall> {};

TEST_P(BadArguments, GiveTheDocumentedCode) {
  // `what` is printed with a failure, to tell which row failed.
  EXPECT_EQ(GetParam().call(), GetParam().expected) << GetParam().what;
}

// Tests are named by their position in the table, because the descriptions hold spaces and colons,
// which cannot appear in test names.
INSTANTIATE_TEST_SUITE_P(EveryFunction, BadArguments, testing::ValuesIn(kBadCalls),
                         [](const testing::TestParamInfo<BadCall>& info) {
                           return "Call" + std::to_string(info.index);
                         });

TEST(LibraryStream, RefusesBadCurvesAndUseAfterFinish) {
  int status = 0;
  EXPECT_EQ(zelmar_stream_new(nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status, ZELMAR_ERROR_INVALID);
  // With the equalizer on, a stream cannot be made without a curve.
  EXPECT_EQ(zelmar_stream_new(with_eq(), nullptr, &status), nullptr);  // the curve is missing
  EXPECT_EQ(status, ZELMAR_ERROR_INVALID);
  // With the equalizer off, a curve given anyway is refused too.
  EXPECT_EQ(zelmar_stream_new(defaults(), g_curve, &status), nullptr);  // and not wanted
  EXPECT_EQ(status, ZELMAR_ERROR_INVALID);
  std::vector<float> curve(ZELMAR_CURVE_LENGTH, 1.0f);
  // A single NaN in the curve is enough for the stream to be refused.
  curve[77] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(zelmar_stream_new(with_eq(), curve.data(), &status), nullptr);
  EXPECT_EQ(status, ZELMAR_ERROR_INVALID);

  zelmar_stream* stream = zelmar_stream_new(defaults(), nullptr, &status);
  ASSERT_NE(stream, nullptr);
  short one_frame[2] = {5, 5};
  EXPECT_EQ(zelmar_stream_process(stream, nullptr, one_frame, 1), ZELMAR_ERROR_INVALID);
  EXPECT_EQ(zelmar_stream_process(stream, one_frame, nullptr, 1), ZELMAR_ERROR_INVALID);
  // Zero frames with null buffers is accepted and does nothing.
  EXPECT_EQ(zelmar_stream_process(stream, nullptr, nullptr, 0), ZELMAR_OK);
  EXPECT_EQ(zelmar_stream_finish(stream, nullptr), ZELMAR_ERROR_INVALID);
  // Room for the latency frames finish writes, at two samples a frame.
  std::vector<short> rest(2 * zelmar_stream_latency(stream));
  EXPECT_EQ(zelmar_stream_finish(stream, rest.data()), ZELMAR_OK);
  // After a finish, both a second finish and further processing are refused, and the stream can
  // only be freed.
  EXPECT_EQ(zelmar_stream_finish(stream, rest.data()), ZELMAR_ERROR_INVALID);
  EXPECT_EQ(zelmar_stream_process(stream, one_frame, one_frame, 1), ZELMAR_ERROR_INVALID);
  zelmar_stream_free(stream);
  // Freeing null is allowed for both kinds of object.
  zelmar_stream_free(nullptr);
  zelmar_settings_free(nullptr);
}

TEST(LibraryVersion, MatchesTheHeader) {
  EXPECT_STREQ(zelmar_version(), ZELMAR_VERSION);
  // The text for each status code comes from the library. A code it does not know gives "unknown
  // status" instead of failing.
  EXPECT_STREQ(zelmar_status_text(ZELMAR_ERROR_INVALID), "invalid argument");
  EXPECT_STREQ(zelmar_status_text(12345), "unknown status");
}

}  // namespace
