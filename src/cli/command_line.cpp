/*
 * Splits the command line into the table's options and the remaining words, then takes one of
 * three paths. With --out-dir it runs the batch mode. A batch-only option without --out-dir is
 * refused. Anything else is the single-file run. Options are removed first, so the rest sees
 * argv[1] as the input, argv[2] as the output and settings words from argv[3] on; a word that
 * looks like an option but is none is refused before any path is chosen. The single-file run
 * answers help, version and usage requests, prints the banner and settings summary through the
 * console observer, and hands over to lib::run_file. With --report the reported_run callback wraps
 * that same run and passes it a FileRunRecord to fill.
 */
#include "cli/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "cli/options.h"
#include "cli/companion_handover.h"
#include "codec/codec_process.h"
#include "console/console_observer.h"
#include "common/status_codes.h"
#include "io/posix_file.h"
#include "io/standard_streams.h"
#include "settings/settings_words.h"
#include "settings/summary.h"

namespace zelmar {
namespace {

// Printed first by the single-file run and by the version request, and given to the batch run as
// its banner.
constexpr const char* kBanner = "Torvane/ZedeRU (pre-release 12) by Quillet\n";

// print_usage writes these pieces back to back with nothing between them, so each piece carries
// its own line breaks.
constexpr const char* kUsagePieces[] = {
    "Torvane (pre-release 12) by Quillet\n\n",
    "Usage: Zelmar2\tinput file name\n",
    "\t\toutput file name\n",
    "\t\tsplit frequency   0-100  (this is not Hz)\n",
    "\t\tspl.freq. slope   0-100\n",
    "\t\tthreshold high    0-100\n",
    "\t\tthreshold low     0-100\n",
    "\t\tattack time       0-100\n",
    "\t\trelease time      0-100\n",
    "\t\toutput gain high  0-100\n",
    "\t\toutput gain low   0-100\n",
    "\t\tbass stereo width 0-100\n",
    "\t\tauto equalizer    1-100 (0=off)\n\n",
    "The numbers are optional.\nFile format MUST be ... : 16-bit stereo signed, intel byte order "
    "(.wav or .raw)\n\n",
    "Please notice: This is a PRErelase with a quite bad file loader, that might behave "
    "unexpectantly - try disabling 'regions' and 'summary info' in soundforge's .wav saver\n\n",
    "Example 1:  Zelmar old.wav new.wav 35 40 20 20 35 60 40 60 50\n",
    "Example 2:  Zelmar old.wav new.wav ZedeRU [linearity]\n",
};

// Added to the usage text when help is asked for: the audio formats read and written.
constexpr const char* kFormatsHelp =
    "\nAudio formats: WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, W64, RF64, CAF, AU and M4A (AAC,\n"
    "ALAC) inputs are converted to float stereo 44100 Hz (16-bit for 16-bit stereo 44100 Hz ones),\n"
    "processed, and written back in the format named by the output's extension (.wav .flac .mp3\n"
    ".ogg .opus .m4a .aiff .caf .w64 .rf64 .au .raw) at the input's sample rate, channel count and,\n"
    "where the format allows, bit depth: rounded once, with dither at 16 bits and below. An .m4a\n"
    "is AAC-LC at about 256 kbit/s for stereo, or ALAC for an ALAC input or --output-format alac;\n"
    "it needs a named output file, not \"-\". 16-bit stereo 44100 Hz WAV and headerless .raw/.pcm\n"
    "inputs are processed as they are.\n"
    "\nPipes: \"-\" as the input reads standard input, \"-\" as the output writes standard output\n"
    "(the console text then goes to standard error), as a .wav output unless --output-format EXT\n"
    "(anywhere on the command line; EXT as above) chooses another format. For example:\n"
    "  ffmpeg -i talk.m4a -f wav - | zelmar2 - talk.flac ZedeRU\n"
    "  zelmar2 song.flac - ZedeRU | ffplay -nodisp -autoexit -\n"
    "  zelmar2 song.wav - --output-format mp3 | ssh host 'cat > song.mp3'\n"
    "\nLoudness (anywhere on the command line): --loudness LUFS (-70 to -5) brings the written\n"
    "file to that integrated loudness (EBU R 128), with its true peaks under -1 dBTP or under\n"
    "--true-peak DBTP (-9 to 0), which also works alone. Named targets: streaming (-14 LUFS,\n"
    "-1 dBTP), podcast (-16, -1), broadcast (-23, -1). For example:\n"
    "  zelmar2 song.flac master.flac ZedeRU --loudness streaming\n"
    "\nMany files at once: --out-dir DIR takes files and folders (a folder's audio files,\n"
    "recursively, its structure kept under DIR), runs them side by side (--jobs N), every frame\n"
    "processed, with one progress line and a summary at the end; outputs that exist are skipped\n"
    "unless --overwrite. With --album, --loudness brings the whole album to the target by one\n"
    "gain. For example:\n"
    "  zelmar2 --out-dir mastered album/ --settings ZedeRU --loudness streaming --album\n"
    "\nStudio: zelmar2 --studio [INPUT] [--port N] [--no-browser] starts a local web studio and\n"
    "opens it in the browser: a 30 s excerpt processed again at every change of a setting, A/B\n"
    "with the original at the same loudness, the command line that makes the same file, and an\n"
    "export of it. It prints its address and runs until Ctrl-C.\n";

void print_usage() {
  for (const char* piece : kUsagePieces) std::fputs(piece, stdout);
}

// "-h" and "--help" ask for the usage text as a request, not as a mistake: exit code 0.
bool asks_for_help(int argc, const char* const* argv) {
  // Only the first remaining argument counts; argc >= 2 guards the read of argv[1].
  return argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
}

bool asks_for_version(int argc, const char* const* argv) {
  return argc >= 2 && std::strcmp(argv[1], "--version") == 0;
}

// True with no arguments at all, or when the first argument starts with '?' or has '?' as its
// second character: "?", "-?" and "/?" all ask for usage. Testing first[0] before first[1] keeps
// an empty argument from being read past its terminator.
bool wants_usage(int argc, const char* const* argv) {
  if (argc < 2) return true;
  const char* first = argv[1];
  return first[0] == '?' || (first[0] != '\0' && first[1] == '?');
}

// The first word after the options that is written as an option but is none of the table's, or
// null. "--help" and "--version" are requests in first place only.
const char* unknown_option(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (!looks_like_option(argv[i])) continue;
    // Neither "--help" nor "--version" is in the option table, so they survive take_options. They
    // pass here only in first place; "in.wav out.wav --help" is refused as an unknown option.
    if (i == 1 && (asks_for_help(argc, argv) || asks_for_version(argc, argv))) continue;
    return argv[i];
  }
  return nullptr;
}

// The run after the options: help, version and usage, the banner, the settings and their
// summary, and the file run, which tells `voice` (whose observer is `console`) what it says.
int run_positional(int argc, const char* const* argv, const ProgramOptions& options,
                   lib::FileRunRecord* record, const ConsoleObserver& console, RunVoice& voice) {
  // Help returns 0 before the banner and before any settings are read. The option list is
  // generated from the option table.
  if (asks_for_help(argc, argv)) {
    print_usage();
    std::fputs(kFormatsHelp, stdout);
    std::printf("\nOptions (anywhere on the command line):\n%s", options_help_text().c_str());
    return EXIT_OK;
  }
  if (asks_for_version(argc, argv)) {
    std::fputs(kBanner, stdout);
    std::printf("zelmar2 %s\n", ZELMAR_PROJECT_VERSION);
    std::printf("Decoding sandbox: %s\n", codec_sandbox_status().c_str());
    return EXIT_OK;
  }
  // Asking for usage any other way (no arguments, "?") prints only the usage pieces and exits with
  // EXIT_USAGE.
  if (wants_usage(argc, argv)) {
    print_usage();
    return EXIT_USAGE;
  }
  lib::FileRun run;
  // With the sound on standard output, the console text goes to standard error from the first
  // line on (the console observer's choice), and a reader that goes away ends the run with a
  // failed write rather than with the signal.
  std::optional<PipeSignalIgnored> pipe_signal;
  if (argc >= 3 && names_standard_stream(argv[2])) {
    // This is tested before the banner is printed, so a closed or terminal standard output is
    // refused with only this line on standard error.
    if (!standard_output_takes_sound()) {
      std::fprintf(stderr, "Output file '-' could not be opened: standard output is closed or a "
                           "terminal\n");
      return EXIT_OUTPUT_FAILED;
    }
    run.standard_output_fd = STDOUT_FILENO;
    // Built only in the standard-output case. It lives until run_positional returns, so it covers
    // the whole of run_file.
    pipe_signal.emplace();
  }
  run.output_format = options.output_format;
  run.loudness = options.loudness;
  run.every_frame = options.every_frame;
  run.name_dropped_tags = options.verbose;
  run.replaygain = options.replaygain;
  // 0 stands for no --threads given.
  run.threads = options.threads.value_or(0);
  run.lower_priority = true;
  console.print(kBanner);
  std::string notes;
  // Settings words are the arguments from index 3 on. std::min keeps the start inside the array:
  // with argc 2 the range is argv+2 to argv+2, an empty list.
  const std::vector<std::string> words(argv + std::min(argc, 3), argv + argc);
  const int read_result = read_settings_words(words, run.settings, run.extras, notes);
  // The notes are printed before the result is checked, so a refused settings word still shows
  // what was noted about the others.
  console.print(notes);
  if (read_result != EXIT_OK) return read_result;
  console.print(settings_summary_text(run.settings, run.extras));
  // Flushes the console's stream so the banner and summary come out before anything the file run
  // writes.
  std::fflush(console.account());
  RunRecord* run_record = nullptr;
  // Only a report run passes a record. It gets a copy of the settings, extras and thread count,
  // and run_file fills record->run through run_record.
  if (record != nullptr) {
    record->settings = run.settings;
    record->extras = run.extras;
    record->threads = run.threads;
    run_record = &record->run;
  }
  // With only an input (argc 2) the output name is passed as null.
  return lib::run_file(run, {argv[1], argc == 2 ? nullptr : argv[2]}, voice, run_record);
}

// The first option of the batch mode given without --out-dir, or null.
const char* batch_option_alone(const ProgramOptions& options) {
  // The options are checked in a fixed order, so with several given only the first is named. For
  // example, --jobs and --album together give "--album".
  if (options.out_dir) return nullptr;
  if (options.album) return "--album";
  if (options.jobs) return "--jobs";
  if (options.overwrite) return "--overwrite";
  if (options.summary_path) return "--summary";
  if (options.settings_words) return "--settings";
  if (options.measure) return "--measure";
  return nullptr;
}

// Many files at once: every argument after the program's name is an input.
int run_batch_mode(int argc, const char* const* argv, const ProgramOptions& options) {
  // Refused before any request is built, with EXIT_USAGE.
  if (options.report_path) {
    std::fprintf(stderr, "--report is for one file; with --out-dir, --summary FILE tells what "
                         "each file measured\n");
    return EXIT_USAGE;
  }
  batch::BatchRequest request;
  // The caller enters only when out_dir holds a value.
  request.out_dir = *options.out_dir;
  // Batch mode has no output position, and its settings come from --settings. So every remaining
  // word, settings-like or not, becomes an input.
  request.inputs.assign(argv + 1, argv + argc);
  // An empty word list when --settings was not given.
  request.settings_words = options.settings_words.value_or("");
  request.loudness = options.loudness;
  request.output_format = options.output_format;
  request.threads = options.threads;
  request.jobs = options.jobs;
  request.album = options.album;
  request.overwrite = options.overwrite;
  request.measure = options.measure;
  request.verbose = options.verbose;
  request.replaygain = options.replaygain;
  request.summary_path = options.summary_path;
  request.banner = kBanner;
  return batch::run_batch(request);
}

}  // namespace

int run_command_line(int whole_argc, const char* const* whole_argv, ReportedRun reported_run) {
  std::vector<const char*> arguments;
  ProgramOptions options;
  // take_options keeps argv[0] as the first element of arguments, so the indexes below mean what
  // they mean in a plain argv.
  const int taken = take_options(whole_argc, whole_argv, arguments, options);
  if (taken != EXIT_OK) return taken;
  const int argc = static_cast<int>(arguments.size());
  const char* const* argv = arguments.data();
  if (const char* unknown = unknown_option(argc, argv)) {
    std::fprintf(stderr, "%s is not an option; zelmar2 --help lists them\n", unknown);
    return EXIT_UNKNOWN_OPTION;
  }
  // Help and version skip the batch checks. "zelmar2 --out-dir d --help" leaves [program,
  // "--help"] after the options are taken, so it prints help.
  if (!asks_for_help(argc, argv) && !asks_for_version(argc, argv)) {
    if (options.out_dir) return run_batch_mode(argc, argv, options);
    if (const char* alone = batch_option_alone(options)) {
      std::fprintf(stderr, "%s is for many files at once: give --out-dir DIR and the files and "
                           "folders to process\n", alone);
      return EXIT_USAGE;
    }
  }
  // The observer uses the same test as run_positional, so its choice of stream matches where the
  // run sends the sound.
  ConsoleObserver console(argc >= 3 && names_standard_stream(argv[2]));
  RunVoice voice(&console);
  if (!options.report_path) return run_positional(argc, argv, options, nullptr, console, voice);
  // Only the companion program supplies reported_run; with the default null, --report is refused
  // with EXIT_USAGE.
  if (reported_run == nullptr) {
    std::fprintf(stderr, "--report needs the companion program %s\n", kReportCompanion.program);
    return EXIT_USAGE;
  }
  std::vector<std::string> sound_names;
  // No input leaves the list empty. An input without an output pairs it with
  // lib::kDefaultOutputName.
  if (argc >= 2) sound_names = {argv[1], argc >= 3 ? argv[2] : lib::kDefaultOutputName};
  // The lambda captures by reference and is called inside reported_run, with a record that
  // run_positional then fills.
  return reported_run(*options.report_path, sound_names, voice, [&](lib::FileRunRecord& record) {
    return run_positional(argc, argv, options, &record, console, voice);
  });
}

}  // namespace zelmar
