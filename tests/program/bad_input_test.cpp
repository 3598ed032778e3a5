// Whatever files and arguments a user gives, the program says what went wrong, ends with one of
// its own exit codes (never a signal, never a hang) and leaves the input file as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "whole_program.h"
#ifdef ZELMAR_WITH_COMPANIONS
#include <sndfile.h>

#include "program_folder.h"
#include "sound_files.h"
#endif

namespace {

using namespace whole_program;

constexpr size_t kHalfBlockBytes = 32768;
constexpr size_t kEndCopyBytes = 512;
// Small enough to be quick, long enough for the block loop to write before the finishing steps.
constexpr size_t kInputBytes = 3 * kHalfBlockBytes;
// Ordinary simple settings with the automatic equalizer on, and ADVANCED with its thirteen values.
const std::vector<std::string> kWithEqualizer = {
    "35", "40", "20", "20", "35", "60", "40", "60", "50", "25"};
const std::vector<std::string> kAdvanced = {
    "ADVANCED", "35", "40", "20", "35", "60", "40", "20", "35", "60", "60", "50", "1", "25"};

using Prepare = void (*)(const fs::path& folder);

// What becomes of the codec helper beside the program for a row. A helper of another version
// reads the request in a version it does not know, or answers in one that the program does not.
enum class Codec {
  as_built,
  missing,
  unrunnable,
  crashes,
  ends_without_a_word,
  reads_another_version,
  answers_in_another_version
};

struct FileCase {
  const char* behaviour;
  Prepare prepare;                     // makes the row's files beside in.raw, or null
  std::vector<std::string> arguments;  // after the program name
  std::string console_tail;            // how the console must end
  int exit_status;
  std::string faults = "";             // injected (see whole_program.h), or none
  bool line_goes_on = false;           // the last line only begins with console_tail (a
                                       // library's words or a temporary path follow)
  int64_t file_size_limit = -1;        // bytes, or none
  Codec codec = Codec::as_built;
};

#ifdef ZELMAR_WITH_COMPANIONS
// Puts `codec` beside the copy of the program in `programs`.
void break_codec(ProgramFolder& programs, Codec codec) {
  switch (codec) {
    case Codec::as_built: break;
    case Codec::missing: programs.remove("zelmar2-codec"); break;
    case Codec::unrunnable: programs.make_unrunnable("zelmar2-codec"); break;
    case Codec::crashes: programs.replace_with_script("zelmar2-codec", "kill -SEGV $$\n"); break;
    case Codec::ends_without_a_word: programs.replace_with_script("zelmar2-codec", "exit 0\n"); break;
    case Codec::reads_another_version:
      programs.replace_with_script(
          "zelmar2-codec", "exec \"$REAL\" \"$(printf %s \"$1\" | sed 's/request 1$/request 2/')\"\n");
      break;
    case Codec::answers_in_another_version:
      programs.replace_with_script("zelmar2-codec",
                                   "cat <&3 >/dev/null\nprintf 'zelmar2-codec-answer 2\\n' >&5\n");
      break;
  }
}
#endif

// The console a row's message is on: standard error where the program wrote there (the
// converted path), else standard output.
const std::string& console_of(const RunWithErrors& run) {
  return run.standard_error.empty() ? run.program.standard_output : run.standard_error;
}

// The console's last line, without its newline.
std::string last_line(const std::string& console) {
  const std::string text = console.ends_with('\n') ? console.substr(0, console.size() - 1) : console;
  const size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// Runs one row in a fresh folder holding in.raw and checks the message, the exit status, that
// the program neither hung nor crashed, that the input file is unchanged and, for a refusal, that
// nothing was left behind and an old output is as it was.
void expect_refused(const FileCase& c) {
  SCOPED_TRACE(c.behaviour);
  if (!c.faults.empty() && !can_inject_faults()) return;
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(kInputBytes)));
  if (c.prepare != nullptr) c.prepare(folder.path());
  const std::vector<std::string> before = folder_listing(folder.path());
  // The row's input where it is a file, else in.raw (a folder, a FIFO or a missing name).
  const fs::path named = folder / c.arguments[0];
  const fs::path input = fs::is_regular_file(named) ? named : folder / "in.raw";
  const std::optional<std::string> old_input = read_file(input);
  const std::optional<std::string> old_output = read_file(folder / "out.raw");
#ifdef ZELMAR_WITH_COMPANIONS
  std::optional<ProgramFolder> programs;
  std::optional<ScopedEnvironment> copy;
  if (c.codec != Codec::as_built) {
    programs.emplace();
    if (!programs->ready()) return;
    break_codec(*programs, c.codec);
    copy.emplace("ZELMAR_BINARY_OVERRIDE", programs->program());
  }
#endif
  const ScopedFaults injected(c.faults);
  const RunWithErrors run = run_zelmar_with_errors(folder, c.arguments, c.file_size_limit);
  // Let the check read back whatever the row made unreadable.
  if (fs::exists(folder / "in.raw")) {
    fs::permissions(folder / "in.raw", fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_FALSE(run.program.timed_out);
  EXPECT_EQ(run.program.killed_by_signal, 0);
  EXPECT_EQ(run.program.exit_status, c.exit_status) << run.program.start_error;
  const std::string& console = console_of(run);
  if (c.line_goes_on) {
    EXPECT_TRUE(last_line(console).starts_with(c.console_tail))
        << "want the last line to begin with\n" << c.console_tail << "\nbut the console was\n"
        << console;
  } else {
    EXPECT_TRUE(console.ends_with(c.console_tail))
        << "want the console to end with\n" << c.console_tail << "\nbut it was\n" << console;
  }
  EXPECT_TRUE(read_file(input) == old_input) << "the input file changed";
  if (c.exit_status == 0) return;
  EXPECT_EQ(folder_listing(folder.path()), before) << "a file was left behind";
  EXPECT_TRUE(read_file(folder / "out.raw") == old_output) << "the old output changed";
  if (c.exit_status == 254) {
    EXPECT_EQ(run.program.standard_output.find("block"), std::string::npos)
        << "refused only after processing";
  }
}

void make_folder(const fs::path& folder) { fs::create_directory(folder / "sub"); }
void make_fifo(const fs::path& folder) { ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0); }
void link_symbolically(const fs::path& folder) {
  fs::create_symlink("in.raw", folder / "link.raw");
}
void link_hard(const fs::path& folder) {
  fs::create_hard_link(folder / "in.raw", folder / "hard.raw");
}

TEST(BadInput, UnusableFilesAreRefusedWithTheirMessage) {
  const std::string same = "' is the input file\n";
  const FileCase cases[] = {
      {"input missing", nullptr, {"missing.raw", "out.raw"},
       "Input file 'missing.raw' could not be opened\n", 255},
      {"input a directory", make_folder, {"sub", "out.raw"},
       "Input file 'sub' could not be opened\n", 255},
      {"input a FIFO without a writer", make_fifo, {"pipe", "out.raw"},
       "Input file 'pipe' could not be opened\n", 255},
      {"output in a missing folder", nullptr, {"in.raw", "nowhere/out.raw"},
       "Output file 'nowhere/out.raw' could not be opened\n", 254},
      {"output a directory", make_folder, {"in.raw", "sub"},
       "Output file 'sub' could not be opened\n", 254},
      {"output a FIFO without a reader", make_fifo, {"in.raw", "pipe"},
       "Output file 'pipe' could not be opened\n", 254},
      {"output the input by the same path", nullptr, {"in.raw", "in.raw"},
       "Output file 'in.raw" + same, 254},
      {"output the input as ./in.raw", nullptr, {"in.raw", "./in.raw"},
       "Output file './in.raw" + same, 254},
      {"output the input through sub/..", make_folder, {"in.raw", "sub/../in.raw"},
       "Output file 'sub/../in.raw" + same, 254},
      {"output a symlink to the input", link_symbolically, {"in.raw", "link.raw"},
       "Output file 'link.raw" + same, 254},
      {"output a hard link to the input", link_hard, {"in.raw", "hard.raw"},
       "Output file 'hard.raw" + same, 254},
      {"input a symlink to the output", link_symbolically, {"link.raw", "in.raw"},
       "Output file 'in.raw" + same, 254},
      {"output on a full device", nullptr, {"in.raw", "/dev/full"},
       "Error writing to output file", 253},
  };
  for (const FileCase& c : cases) expect_refused(c);
}

void make_old_output(const fs::path& folder) { ASSERT_TRUE(write_file(folder / "out.raw", "old")); }

// A failing disk, a full one and an output that cannot be put in place, as any user meets them
// (the system calls made to fail, see whole_program.h); each also with the temporary file named,
// as on a file system without O_TMPFILE, where the last step is a rename over the output.
TEST(BadInput, FailingAndFullDisksAreReportedAndLeaveNothing) {
  if (!can_inject_faults()) GTEST_SKIP() << "no fault injector in this build";
#ifdef ZELMAR_SANITIZER_BUILD
  // The loader of a sanitized program reads the sanitizer's runtime through a descriptor that the
  // injected faults fail; the plain build runs these rows.
  GTEST_SKIP() << "injected disk faults stop a sanitized program before it starts";
#endif
  const std::string not_in_place = "Output file 'out.raw' could not be put in place: ";
  const FileCase cases[] = {
      {"every read fails", nullptr, {"in.raw", "out.raw"}, "Error reading input file\n", 255,
       "read-eio"},
      {"every read fails, equalizer on", nullptr, joined({"in.raw", "out.raw"}, kWithEqualizer),
       "Error reading input file\n", 255, "read-eio"},
      {"disk full", nullptr, {"in.raw", "out.raw"}, "\rError writing to output file", 253,
       "write-enospc"},
      {"disk full, named temporary file", make_old_output, {"in.raw", "out.raw"},
       "\rError writing to output file", 253, "no-tmpfile,write-enospc"},
      {"linking fails", nullptr, {"in.raw", "out.raw"},
       not_in_place + "Input/output error\n", 253, "link-eio"},
      {"linking fails over an old output", make_old_output, {"in.raw", "out.raw"},
       not_in_place + "Input/output error\n", 253, "link-eio"},
      {"renaming fails, named temporary file", make_old_output, {"in.raw", "out.raw"},
       not_in_place + "Input/output error\n", 253, "no-tmpfile,link-eio"},
  };
  for (const FileCase& c : cases) expect_refused(c);
}

#ifdef ZELMAR_WITH_COMPANIONS
void make_flac(const fs::path& folder) {
  ASSERT_TRUE(write_sound(folder / "in.flac", tone(44100, 2, 1.0, 440), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
}
void make_cut_flac(const fs::path& folder) {
  make_flac(folder);
  fs::resize_file(folder / "in.flac", fs::file_size(folder / "in.flac") / 2);
}
void make_damaged_flac(const fs::path& folder) {
  make_flac(folder);
  std::string bytes = read_file(folder / "in.flac").value_or("");
  const std::string noise = sound_bytes(bytes.size() / 2, 99);
  bytes.replace(bytes.size() / 4, noise.size(), noise);
  ASSERT_TRUE(write_file(folder / "in.flac", bytes));
}
void make_six_channels(const fs::path& folder) {
  ASSERT_TRUE(write_sound(folder / "in.wav", tone(44100, 6, 0.5, 440), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
}
void make_flac_and_full_device(const fs::path& folder) {
  make_flac(folder);
  fs::create_symlink("/dev/full", folder / "full.flac");
}
void make_m4a(const fs::path& folder) {
  ASSERT_TRUE(write_file(folder / "in.m4a", std::string("\0\0\0\x20" "ftypM4A ", 12) + sound_bytes(5000)));
}

// Compressed and other-shaped files, and the codec helper that reads and writes them, broken in
// every way a user meets: one line, the exit code of the side that failed, and nothing left.
TEST(BadInput, BrokenFormatsAndCodecHelpersAreReportedAndLeaveNothing) {
  const std::string decoded = "Input file 'in.flac' could not be decoded: ";
  const std::string formats = "wav, flac, mp3, ogg (Vorbis), opus, m4a, alac, aiff, caf, w64, rf64, au, raw\n";
  const std::string missing = "The codec helper zelmar2-codec is missing beside zelmar2";
  const FileCase cases[] = {
      {"whole flac (the rows below break it)", make_flac, {"in.flac", "out.flac"},
       "wrote out.flac (FLAC, 44100 Hz, 2 channels, 16-bit)\n", 0},
      {"flac cut in half", make_cut_flac, {"in.flac", "out.flac"},
       decoded + "it ends after 20480 of its 44100 frames\n", 255},
      {"flac with damaged frames", make_damaged_flac, {"in.flac", "out.flac"}, decoded, 255, "", true},
      {"flac cut in half, equalizer on", make_cut_flac, {"in.flac", "out.flac", "ZedeRU"},
       decoded + "it ends after 20480 of its 44100 frames\n", 255},
      {"flac with damaged frames, equalizer on", make_damaged_flac,
       {"in.flac", "out.flac", "ZedeRU"}, decoded, 255, "", true},
      {"six channels", make_six_channels, {"in.wav", "out.wav"},
       "Input file 'in.wav' has 6 channels; only mono and stereo are processed. Downmix it first, "
       "e.g. ffmpeg -i 'in.wav' -ac 2 stereo.flac\n", 255},
      {"m4a without its boxes", make_m4a, {"in.m4a", "out.wav"},
       "Input file 'in.m4a' could not be decoded: it is cut short or damaged: ", 255, "", true},
      {"aac output", nullptr, {"in.raw", "out.aac"},
       "Output file 'out.aac' is in a format that cannot be written; supported: " + formats, 254},
      {"converted input, extension names no format", make_flac, {"in.flac", "out.data"},
       "Output file 'out.data' names no audio format to write the converted sound in; end it in "
       "one of: " + formats, 254},
      {"same file", make_flac, {"in.flac", "./in.flac"}, "Output file './in.flac' is the input file\n",
       254},
      {"output folder missing", make_flac, {"in.flac", "nowhere/out.flac"},
       "Output file 'nowhere/out.flac' could not be opened\n", 254},
      {"output on a full device", make_flac_and_full_device, {"in.flac", "full.flac"},
       "Output file 'full.flac' could not be put in place: No space left on device\n", 253},
      {"disk full while writing", make_flac, {"in.flac", "out.flac"},
       "Could not write a temporary file in ", 253, "", true, 100000},
      {"codec helper missing, decoding", make_flac, {"in.flac", "out.wav"}, missing, 255, "", true,
       -1, Codec::missing},
      {"codec helper missing, encoding", nullptr, {"in.raw", "out.flac"}, missing, 254, "", true,
       -1, Codec::missing},
      {"codec helper not executable", make_flac, {"in.flac", "out.wav"}, missing, 255, "", true,
       -1, Codec::unrunnable},
      {"codec helper crashes decoding", make_flac, {"in.flac", "out.wav"},
       "zelmar2-codec stopped on signal 11\n", 255, "", false, -1, Codec::crashes},
      {"codec helper crashes encoding", nullptr, {"in.raw", "out.flac"},
       "zelmar2-codec stopped on signal 11\n", 253, "", false, -1, Codec::crashes},
      {"codec helper ends without a word, decoding", make_flac, {"in.flac", "out.wav"},
       "zelmar2-codec gave no description of 'in.flac'\n", 255, "", false, -1,
       Codec::ends_without_a_word},
      {"codec helper ends without a word, encoding", nullptr, {"in.raw", "out.flac"},
       "zelmar2-codec gave no description of 'out.flac'\n", 253, "", false, -1,
       Codec::ends_without_a_word},
      {"codec helper of another version, decoding", make_flac, {"in.flac", "out.wav"},
       "zelmar2-codec cannot read its order: unknown version '2'\n", 254, "", false, -1,
       Codec::reads_another_version},
      {"codec helper of another version, encoding", nullptr, {"in.raw", "out.flac"},
       "zelmar2-codec gave an answer on 'out.flac' that cannot be read: unknown version '2'\n",
       253, "", false, -1, Codec::answers_in_another_version},
  };
  for (const FileCase& c : cases) expect_refused(c);
}
#endif

void make_input_unreadable(const fs::path& folder) {
  fs::permissions(folder / "in.raw", fs::perms::owner_write);
}
void make_locked_output(const fs::path& folder) {
  ASSERT_TRUE(write_file(folder / "locked.raw", "old"));
  fs::permissions(folder / "locked.raw", fs::perms::owner_read);
}

// Root opens files whatever their permission bits say, so these rows prove nothing as root.
TEST(BadInput, FilesWithoutPermissionAreRefused) {
  if (running_as_root()) GTEST_SKIP() << "root ignores file permissions";
  const FileCase cases[] = {
      {"input unreadable", make_input_unreadable, {"in.raw", "out.raw"},
       "Input file 'in.raw' could not be opened\n", 255},
      {"output unwritable", make_locked_output, {"in.raw", "locked.raw"},
       "Output file 'locked.raw' could not be opened\n", 254},
  };
  for (const FileCase& c : cases) expect_refused(c);
}

// With too little memory for its buffers (its heap held to 1 MiB, whatever the machine has), a run
// ends with the out-of-memory code and its line, and leaves nothing: on one thread or two, with
// the equalizer's survey, and with a report.
TEST(BadInput, TooLittleMemoryEndsWithExitCode252AndLeavesNothing) {
#ifdef ZELMAR_SANITIZER_BUILD
  GTEST_SKIP() << "the address sanitizer's own memory does not fit under a small heap limit";
#endif
  const std::vector<std::string> settings_lists[] = {
      {}, {"ZedeRU"}, {"--threads", "2"}, {"--report", "r.json"}};
  ProgramLimits limits;
  limits.timeout_seconds = kHangSeconds;
  limits.data_limit = 1 << 20;
  for (const std::vector<std::string>& settings : settings_lists) {
    SCOPED_TRACE(testing::PrintToString(settings));
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(kInputBytes)));
    const ProgramRun run =
        run_under_test(joined({"in.raw", "out.raw"}, settings), folder.path().string(), limits);
    EXPECT_EQ(run.killed_by_signal, 0);
    EXPECT_EQ(run.exit_status, 252) << run.standard_output;
    EXPECT_TRUE(run.standard_output.ends_with("Not enough memory for the processing buffers\n"))
        << run.standard_output;
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{"in.raw"});
  }
}

// A complete run leaves an output of the input's length whose first and last min(512, length)
// bytes are the input's; an input under 1024 bytes comes out unchanged.
void expect_length_and_copies(const std::string& input, const std::optional<std::string>& output) {
  ASSERT_TRUE(output.has_value()) << "no output file";
  ASSERT_EQ(output->size(), input.size());
  const size_t copied = std::min(kEndCopyBytes, input.size());
  EXPECT_TRUE(output->compare(0, copied, input, 0, copied) == 0) << "first bytes differ";
  const size_t tail_at = input.size() - copied;
  EXPECT_TRUE(output->compare(tail_at, copied, input, tail_at, copied) == 0) << "last bytes differ";
  if (input.size() < 2 * kEndCopyBytes) EXPECT_TRUE(*output == input) << "short input changed";
}

TEST(BadInput, EveryInputLengthGivesAnOutputOfThatLengthWithTheEndsCopied) {
  const size_t lengths[] = {0,    1,     3,     511,   512,   513,   1023,
                            1024, 32767, 32768, 32769, 65535, 65536, 65537};
  const std::vector<std::string> settings_lists[] = {{}, kWithEqualizer};
  for (const std::vector<std::string>& settings : settings_lists) {
    for (const size_t length : lengths) {
      SCOPED_TRACE(std::to_string(length) + " bytes" + (settings.empty() ? "" : ", equalizer on"));
      ScratchFolder folder;
      const std::string input = sound_bytes(length, static_cast<uint32_t>(length));
      ASSERT_TRUE(write_file(folder / "in.raw", input));
      const ProgramRun run = run_zelmar(folder, joined({"in.raw", "out.raw"}, settings));
      EXPECT_EQ(run.exit_status, 0) << run.start_error << run.standard_output;
      EXPECT_TRUE(run.standard_output.ends_with("fixing header info   \r                     \r"))
          << "finishing steps missing:\n" << run.standard_output;
      expect_length_and_copies(input, read_file(folder / "out.raw"));
      EXPECT_TRUE(read_file(folder / "in.raw") == input) << "the input file changed";
    }
  }
}

struct ArgumentCase {
  std::string behaviour;
  std::vector<std::string> settings;  // after the two file names
  int exit_status;                    // 0: a complete run; 253: refused
  // Plain settings the numbers read as, whose run must write the same bytes; empty for none.
  std::vector<std::string> read_as = {};
  bool same_console = true;           // and print the same console text
};

// Every setting position of the simple mode (3 to 13) holding the same text.
std::vector<std::string> everywhere(const std::string& text) {
  return std::vector<std::string>(11, text);
}

// `settings` with every number replaced by `make(number)`; a mode word stays.
std::vector<std::string> each_number(std::vector<std::string> settings,
                                     std::string (*make)(const std::string&)) {
  for (std::string& setting : settings) {
    if (setting != "ADVANCED") setting = make(setting);
  }
  return settings;
}
std::string negative(const std::string& number) { return "-" + number; }
std::string zero(const std::string&) { return "0"; }

std::vector<ArgumentCase> argument_cases() {
  std::vector<ArgumentCase> cases;
  // Each text and the number it reads as. An overflow is an infinity, as a single-precision
  // 1e39 is: the same bytes, but the console shows the bass perspective, kept in double
  // precision, as "inf" against 1e39's digits, and the equalizer, a whole number, as 1 for
  // "1e999" against the largest one for the long row of digits.
  const struct {
    std::string text;
    std::string read_as;
    bool same_console;
  } texts[] = {{"nan", "0", true},     {"inf", "0", true},
               {"1e999", "1e39", false}, {"-1e999", "-1e39", false},
               {"0x10", "0", true},    {"", "0", true},
               {"  7", "7", true},     {"12abc", "12", true},
               {"1" + std::string(399, '7'), "1e999", false}};
  for (const auto& t : texts) {
    cases.push_back({"\"" + t.text + "\" in every position", everywhere(t.text), 0,
                     everywhere(t.read_as), t.same_console});
  }
  // The number positions one at a time, the others ordinary and the equalizer on.
  for (const std::string infinite : {"1e999", "-1e999"}) {
    for (size_t position = 0; position < 9; ++position) {
      std::vector<std::string> settings = kWithEqualizer;
      settings[position] = infinite;
      // The bass perspective (position 11) is kept in double precision, where 1e39 is finite.
      std::vector<std::string> read_as;
      if (position != 8) {
        read_as = kWithEqualizer;
        read_as[position] = infinite == "1e999" ? "1e39" : "-1e39";
      }
      cases.push_back({infinite + " at position " + std::to_string(position + 3), settings, 0,
                       read_as, false});
    }
  }
  for (const std::string beyond : {"2147483648", "-2147483649"}) {
    std::vector<std::string> settings = kWithEqualizer;
    settings[9] = beyond;
    cases.push_back({"equalizer " + beyond, settings, 0});
    settings[9] = "0";
    cases.push_back({"weighted switch " + beyond, joined(settings, {beyond}), 0});
    std::vector<std::string> advanced = kAdvanced;
    advanced[12] = beyond;
    advanced[13] = beyond;
    cases.push_back({"advanced curve and equalizer " + beyond, advanced, 0});
  }
  cases.push_back(
      {"every simple setting negative", joined(each_number(kWithEqualizer, negative), {"-1"}), 0});
  cases.push_back({"every advanced setting negative", each_number(kAdvanced, negative), 0});
  cases.push_back({"every simple setting 0", everywhere("0"), 0});
  cases.push_back({"every advanced setting 0", each_number(kAdvanced, zero), 0});
  cases.push_back({"preset with every number behind it 0, equalizer on",
                   {"ZedeRU", "1", "0", "0", "0", "0", "0", "0", "0"}, 0});
  cases.push_back({"preset linearity 0", {"ZedeRU", "0"}, 253});
  // ADVANCED with one value short is a row of CommandLine.RefusedCommandLinesSayWhyAndTouchNoFile,
  // whole console and all, as the reference case adv-incomplete-15 is.
  cases.push_back({"advanced with 16 arguments", kAdvanced, 0});
  return cases;
}

TEST(BadInput, AnyArgumentsEndInAnOwnExitCodeAndACompleteOutput) {
  for (const ArgumentCase& c : argument_cases()) {
    SCOPED_TRACE(c.behaviour);
    ScratchFolder folder;
    const std::string input = sound_bytes(kInputBytes);
    ASSERT_TRUE(write_file(folder / "in.raw", input));
    const ProgramRun run = run_zelmar(folder, joined({"in.raw", "out.raw"}, c.settings));
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.killed_by_signal, 0);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.start_error << run.standard_output;
    if (c.exit_status == 0) expect_length_and_copies(input, read_file(folder / "out.raw"));
    EXPECT_TRUE(read_file(folder / "in.raw") == input) << "the input file changed";
    if (c.read_as.empty()) continue;
    const ProgramRun plain = run_zelmar(folder, joined({"in.raw", "plain.raw"}, c.read_as));
    ASSERT_EQ(plain.exit_status, 0) << plain.standard_output;
    EXPECT_TRUE(read_file(folder / "out.raw") == read_file(folder / "plain.raw"))
        << "the output differs from the run with " << testing::PrintToString(c.read_as);
    if (c.same_console) EXPECT_EQ(run.standard_output, plain.standard_output);
  }
}

}  // namespace

// A name that promises a compressed or container format is held to it: a damaged or foreign file
// is refused before anything is written, where it would otherwise come out as processed noise.
// .wav, .raw and names without an audio extension are headerless samples as they always were.
TEST(BadInput, AFileThatIsNotWhatItsNameSaysIsRefused) {
  const std::string random = sound_bytes(50000, 7);
  const struct {
    const char* name;
    std::string content;
    int exit_status;
    const char* message;  // the line on standard error, for refusals
  } cases[] = {
      {"song.mp3", random, 255, "is named as MP3 audio, but its content is no audio header"},
      {"song.flac", "fLaC" + random, 255,
       "is named as FLAC audio, but its content is a damaged or cut-short FLAC header"},
      {"SONG.FLAC", random, 255, "is named as FLAC audio"},
      {"talk.ogg", std::string(5000, 'a') + "\n", 255, "is named as Ogg audio, but its content is text"},
      {"talk.opus", "", 255, "is named as Ogg audio, but its content is an empty file"},
      {"take.aiff", std::string(5000, '\0'), 255, "but its content is nothing but zero bytes"},
      {"take.au", random, 255, "is named as AU audio"},
      {"song.wav", random, 0, ""},
      {"song.raw", random, 0, ""},
      {"song", random, 0, ""},
      {"song.txt", random, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder / c.name, c.content));
    const RunWithErrors run = run_zelmar_with_errors(folder, {c.name, "out.wav"});
    EXPECT_EQ(run.program.exit_status, c.exit_status) << run.standard_error;
    if (c.exit_status == 0) continue;
    EXPECT_NE(run.standard_error.find(std::string("Input file '") + c.name + "' " + "is named"),
              std::string::npos) << run.standard_error;
    EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{c.name});
  }
}
