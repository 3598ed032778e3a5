#include "cli/command_line.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/status_codes.h"
#include "cli/loudness_options.h"
#include "cli/numbers.h"
#include "cli/output_format_option.h"
#include "cli/simple_mode.h"
#include "cli/summary.h"
#include "dsp/precision.h"
#include "engine/run_stream.h"
#include "io/standard_streams.h"

namespace zelmar {
namespace {

constexpr const char* kBanner = "Torvane/ZedeRU (pre-release 12) by Quillet\n";
constexpr const char* kPresetKeyword = "ZedeRU";
constexpr int kAdvancedArgumentCount = 17;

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
    "\nAudio formats: WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, W64, RF64, CAF and AU inputs are\n"
    "converted to 16-bit stereo 44100 Hz, processed, and written back in the format named by the\n"
    "output's extension (.wav .flac .mp3 .ogg .opus .aiff .caf .w64 .rf64 .au .raw) at the\n"
    "input's sample rate, channel count and, where the format allows, bit depth. 16-bit stereo\n"
    "44100 Hz WAV and headerless .raw/.pcm inputs are processed as they are.\n"
    "\nPipes: \"-\" as the input reads standard input, \"-\" as the output writes standard output\n"
    "(the console text then goes to standard error), as a .wav output unless --output-format EXT\n"
    "(anywhere on the command line; EXT as above) chooses another format. For example:\n"
    "  ffmpeg -i talk.m4a -f wav - | zelmar2 - talk.flac ZedeRU\n"
    "  zelmar2 song.flac - ZedeRU | ffplay -nodisp -autoexit -\n"
    "  zelmar2 song.wav - --output-format mp3 | ssh host 'cat > song.mp3'\n";

void print_usage() {
  for (const char* piece : kUsagePieces) std::fputs(piece, stdout);
}

// "-h" and "--help" ask for the usage text as a request, not as a mistake: exit code 0.
bool asks_for_help(int argc, const char* const* argv) {
  return argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
}

bool asks_for_version(int argc, const char* const* argv) {
  return argc >= 2 && std::strcmp(argv[1], "--version") == 0;
}

bool wants_usage(int argc, const char* const* argv) {
  if (argc < 2) return true;
  const char* first = argv[1];
  return first[0] == '?' || (first[0] != '\0' && first[1] == '?');
}

// Whole-text comparison that ignores the case of ASCII letters only.
bool equals_ignoring_ascii_case(const char* a, const char* b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

float number_at(const char* const* argv, int position) {
  return to_single(parse_number(argv[position]));
}

int read_advanced(int argc, const char* const* argv, BlockSettings& s, SummaryExtras& extras) {
  std::printf("Advanced mode\n");
  if (argc < kAdvancedArgumentCount) {
    std::printf("In advanced mode ALL parameters must be given\n");
    std::printf(
        "Usage: Zelmar2 <input> <output> ADVANCED <split freq.> <split slope> <hi thresh> "
        "<hi attack> <hi release> <hi gain> <lo thresh> <lo attack> <lo release> <lo gain> "
        "<lo stereo> <attack curve type> <auto EQ>\n");
    std::printf("all numbers go from 0 to 100 except attack curve which must be 0 or 1\n");
    return EXIT_USAGE;
  }
  extras.split_setting = number_at(argv, 4);
  s.split_freq = saturating_truncate(wide(extras.split_setting));
  const double slope = parse_number(argv[5]) * 0.01;
  s.split_slope = to_single(slope);
  extras.steepness_percent = saturating_truncate(slope * 100.0);
  s.hi_thresh = threshold_from_number(parse_number(argv[6]));
  s.hi_attack = advanced_attack_from_number(parse_number(argv[7]));
  s.hi_release = release_from_number(parse_number(argv[8]));
  s.hi_gain = advanced_gain_from_number(parse_number(argv[9]));
  s.lo_thresh = threshold_from_number(parse_number(argv[10]));
  s.lo_attack = advanced_attack_from_number(parse_number(argv[11]));
  s.lo_release = release_from_number(parse_number(argv[12]));
  s.lo_gain = advanced_gain_from_number(parse_number(argv[13]));
  s.lo_stereo = ratio_from_number(parse_number(argv[14]));
  const int32_t curve = parse_integer(argv[15]);
  // Deliberately without a line break (the summary's first line follows on the same line): the
  // recorded console texts rely on it.
  std::printf("atk %d", curve);
  s.attack_curve = curve != 0;
  s.auto_eq = parse_integer(argv[16]);
  s.weighted_curve = false;
  s.eq_linearity = 100.0f;
  return EXIT_OK;
}

int read_simple(int argc, const char* const* argv, BlockSettings& s, SummaryExtras& extras) {
  SimpleNumbers numbers;
  bool preset = false;
  if (argc >= 4) {
    numbers.split = number_at(argv, 3);
    if (equals_ignoring_ascii_case(argv[3], kPresetKeyword)) {
      std::printf("PRESET .................. : ZedeRU\n");
      numbers = PRESET_NUMBERS;
      apply_preset_switches(s);
      if (argc >= 5) s.eq_linearity = number_at(argv, 4);
      preset = true;
      // The tilt divides by the linearity; 0 would wipe out the spectrum.
      if (s.eq_linearity == 0.0f) {
        std::printf("ZedeRU linearity must not be 0\n");
        return EXIT_USAGE;
      }
    }
  }
  if (argc > 4) s.split_slope = ratio_from_number(parse_number(argv[4]));
  extras.steepness_percent = saturating_truncate(wide(s.split_slope) * 100.0);
  if (argc > 5) numbers.hi_thresh = number_at(argv, 5);
  if (argc > 6) numbers.lo_thresh = number_at(argv, 6);
  if (argc > 7) numbers.attack = number_at(argv, 7);
  if (argc > 8) numbers.release = number_at(argv, 8);
  if (argc > 9) numbers.hi_gain = number_at(argv, 9);
  if (argc > 10) numbers.lo_gain = number_at(argv, 10);
  if (argc > 11) s.lo_stereo = ratio_from_number(parse_number(argv[11]));
  if (argc > 12) s.auto_eq = parse_integer(argv[12]);
  if (argc > 13) s.weighted_curve = parse_integer(argv[13]) != 0;

  extras.split_setting = numbers.split;
  apply_simple_numbers(numbers, s);

  if (argc > 14) std::printf("***  TOO MANY INPUT ARGUMENTS  ***\n");
  if (argc < 12 && !preset) {
    // "where" (for "were") is deliberate: the recorded console texts rely on it.
    std::printf("***  Some input values where not specified - using default values... \n\n");
  }
  return EXIT_OK;
}

}  // namespace

int run_command_line(int whole_argc, const char* const* whole_argv, CommandLineRecord* record) {
  std::vector<const char*> arguments;
  OutputFormatOption output_format;
  const int taken = take_output_format_option(whole_argc, whole_argv, arguments, output_format);
  if (taken != EXIT_OK) return taken;
  std::vector<const char*> without_format = arguments;
  LoudnessTarget loudness;
  if (take_loudness_options(static_cast<int>(without_format.size()), without_format.data(),
                            arguments, loudness) != EXIT_OK) {
    return EXIT_USAGE;
  }
  const int argc = static_cast<int>(arguments.size());
  const char* const* argv = arguments.data();
  if (asks_for_help(argc, argv)) {
    print_usage();
    std::fputs(kFormatsHelp, stdout);
    return EXIT_OK;
  }
  if (asks_for_version(argc, argv)) {
    std::fputs(kBanner, stdout);
    return EXIT_OK;
  }
  if (wants_usage(argc, argv)) {
    print_usage();
    return EXIT_USAGE;
  }
  // With the sound on standard output, the console text goes to standard error from the first
  // line on.
  SoundOnStandardOutput sound_output;
  OutputRequest request;
  if (argc >= 3 && names_standard_stream(argv[2])) {
    if (!sound_output.take()) {
      std::fprintf(stderr, "Output file '-' could not be opened: standard output is closed or a "
                           "terminal\n");
      return EXIT_OUTPUT_FAILED;
    }
    request.standard_output_fd = sound_output.fd();
  }
  if (output_format.given) request.format = &output_format.format;
  request.loudness = loudness;
  BlockSettings settings;
  SummaryExtras extras;
  std::printf("%s", kBanner);
  const bool advanced = argc >= 4 && std::strncmp(argv[3], "ADV", 3) == 0;
  const int read_result = advanced ? read_advanced(argc, argv, settings, extras)
                                   : read_simple(argc, argv, settings, extras);
  if (read_result != EXIT_OK) return read_result;
  print_settings_summary(settings, extras);
  std::fflush(stdout);
  RunRecord* run_record = nullptr;
  if (record != nullptr) {
    record->settings = settings;
    record->extras = extras;
    run_record = &record->run;
  }
  return run_stream(argv[1], argc == 2 ? nullptr : argv[2], settings, run_record, request);
}

}  // namespace zelmar
