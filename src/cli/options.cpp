/*
 * Holds the long options in one table, built once. Each entry gives the name, the value's name
 * (null for a switch), the help and details texts, a reader that stores the value into
 * ProgramOptions, and the text for a value that is not there. take_options walks the arguments,
 * removes each table option and its value, and passes the other words on in order. A duplicate, an
 * absent value or a bad value is refused with EXIT_USAGE. The same table produces the --help
 * option list and the manual-page text, so one new entry reaches the parser and both texts.
 */
#include "cli/options.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/status_codes.h"
#include "settings/loudness_values.h"
#include "settings/thread_count.h"

namespace zelmar {
namespace {

// A leading dot is dropped, so ".flac" and "flac" are read alike.
bool read_output_format(const char* word, ProgramOptions& options, std::string& error) {
  const std::string extension = word[0] == '.' ? word + 1 : word;
  // The extension's rules decide, so that "flac", ".FLAC" and "aif" mean what they do in a name.
  const OutputChoice choice = extension.find_first_of("./") == std::string::npos
                                  ? output_format_for_word(extension.c_str())
                                  : OutputChoice{};
  // The refusal names the word as given and lists every writable extension.
  if (choice.kind != OutputKind::writable) {
    error = std::string("--output-format '") + word +
            "' is no format that can be written; use one of: " + writable_extensions();
    return false;
  }
  options.output_format = choice.format;
  return true;
}

// --loudness and --true-peak both write into options.loudness, so given together they make one
// target. complete_loudness_target finishes it after every option is read.
bool read_loudness(const char* text, ProgramOptions& options, std::string& error) {
  return read_loudness_value(text, options.loudness, error);
}

bool read_ceiling(const char* text, ProgramOptions& options, std::string& error) {
  return read_ceiling_value(text, options.loudness, error);
}

std::string threads_refusal() {
  return "--threads needs a whole number of threads from 1 to " + std::to_string(kMostThreads);
}

std::string jobs_refusal() {
  return "--jobs needs a whole number of files at a time from 1 to " + std::to_string(kMostThreads);
}

// A count of 1 .. kMostThreads into the option's field, or the option's refusal.
template <std::optional<int> ProgramOptions::*kField, std::string (*kRefusal)()>
bool read_count(const char* text, ProgramOptions& options, std::string& error) {
  // The field is written only after the count is accepted.
  int count = 0;
  if (!read_thread_count(text, count)) {
    error = kRefusal();
    return false;
  }
  options.*kField = count;
  return true;
}

// A file name or other text as it is.
template <std::optional<std::string> ProgramOptions::*kField>
bool read_text(const char* text, ProgramOptions& options, std::string&) {
  // Any text is taken as it is, an empty one included.
  options.*kField = text;
  return true;
}

// Switches take no value: the table gives them no value name, so take_options passes null and the
// reader ignores it.
template <bool ProgramOptions::*kField>
bool read_switch(const char*, ProgramOptions& options, std::string&) {
  options.*kField = true;
  return true;
}

bool read_port(const char* text, ProgramOptions& options, std::string& error) {
  constexpr int kHighestPort = 65535;
  int port = 0;
  const char* end = text + std::strlen(text);
  // from_chars takes no leading blank or '+', and it reports a number too large for int as out of
  // range.
  const auto [stop, problem] = std::from_chars(text, end, port);
  // The whole text must be consumed and in range. "8080x" is refused because stop is not end, "-1"
  // and "99999" fail the range test, and "" fails the first test.
  if (*text == '\0' || problem != std::errc() || stop != end || port < 0 || port > kHighestPort) {
    error = "--port needs a port number from 0 to 65535 (0: any free port)";
    return false;
  }
  options.port = port;
  return true;
}

bool read_out_dir(const char* path, ProgramOptions& options, std::string& error) {
  // An empty folder name is refused with the same words used when no value follows.
  if (*path == '\0') {
    error = "--out-dir needs the folder to write the outputs into";
    return false;
  }
  options.out_dir = path;
  return true;
}

// OptionSpec keeps const char* pointers to these texts. They are static so that the pointed-to
// strings outlive the table; a temporary's c_str would not.
std::vector<OptionSpec> make_table() {
  static const std::string output_format_missing =
      std::string("--output-format needs a format: one of ") + writable_extensions();
  static const std::string threads_missing = threads_refusal();
  static const std::string jobs_missing = jobs_refusal();
  // The entries' order is the order of the --help list and of the manual page. Switches' texts for
  // an absent value stay empty, since a switch never takes a value.
  return {
      {"--output-format", "EXT",
       "write the output in the format EXT names (wav, flac, mp3, ogg, opus, m4a, alac, aiff, "
       "caf, w64, rf64, au, raw), whatever its name says; chiefly for \"-\"",
       "EXT in any case, with or without the dot. Any other word, or the option without one or "
       "twice, is refused with status 253 before anything is processed.",
       read_output_format, output_format_missing.c_str()},
      {"--loudness", "LUFS",
       "bring the written file to this integrated loudness (-70 to -5 LUFS, or streaming, "
       "podcast, broadcast), true peaks under -1 dBTP",
       "The loudness is EBU R 128's, reached after the processing; --true-peak gives another "
       "ceiling. Named targets: streaming (-14 LUFS, -1 dBTP), podcast (-16 LUFS, -1 dBTP), broadcast (-23 "
       "LUFS, -1 dBTP). One gain is applied; where it would lift a true peak over the ceiling, a "
       "look-ahead limiter holds the peaks under it without delaying the sound, the sound it "
       "limits band-limited to 0.45 of the sample rate, and the gain is trimmed so that the "
       "target is still met. The processed sound stays float until then, "
       "whatever the input, and is quantised once at the output's depth (TPDF dither from a "
       "fixed seed at 16 bits and below). Such a run always writes a file of its own "
       "(every frame processed, a header written; a WAV when the output's name has no audio "
       "extension). A line on standard error says what was done. Sound under 0.4 s long or "
       "silent is written without the gain, after a warning. A value out of range or not a "
       "number is refused with status 253 before anything is processed. Lossy outputs meet the "
       "target before encoding.",
       read_loudness,
       "--loudness needs a target: LUFS (-70 to -5), streaming, podcast or broadcast"},
      {"--true-peak", "DBTP",
       "the ceiling for the written file's true peaks (-9 to 0 dBTP), with --loudness or alone",
       "Without a ceiling, an MP3, Ogg or Opus output whose true peak passes -1 dBTP gets a "
       "warning line, since it can clip when decoded.",
       read_ceiling, "--true-peak needs a ceiling in dBTP (-9 to 0)"},
      {"--threads", "N",
       "use N threads (1 to 64; by default the cores the program may run on, at most 4)",
       "Each thread reads and shapes a window of its own while the compressors, the limiter and "
       "the writing take the windows in order, so the output and the console text are the same "
       "whatever N. Give --threads 1 when running one file per core. Anything else, or the "
       "option twice, is refused with status 253.",
       read_count<&ProgramOptions::threads, threads_refusal>, threads_missing.c_str()},
      {"--every-frame", nullptr,
       "process every frame of a 16-bit stereo 44100 Hz WAV or raw input, as other inputs are",
       "Without it such an input takes the exact path: its first and last 512 bytes are copied "
       "over unprocessed and the last part of a half block at its end is muted. With it the "
       "sound is padded with silence, processed whole and trimmed; a WAV output gets a header of "
       "its own and the input's length.",
       read_switch<&ProgramOptions::every_frame>, ""},
      {"--report", "FILE",
       "after a complete run, write a processing report to FILE (.html or .json)",
       "A self-contained HTML page when the name ends in .html, the same numbers as JSON when it "
       "ends in .json. It holds the settings, loudness after EBU R 128 (integrated, range, true "
       "peak, sample peak, short-term) of input and output, the average spectra, the automatic "
       "equalizer's correction curve and each compressor's gain reduction. With a loudness "
       "stage the output measured is the sound as the stage wrote it (a lossy format's samples "
       "before encoding), and the sound before the stage has a column of its own. Two lines on "
       "standard error give the main loudness figures. Any other name is refused with status 253, a file "
       "that cannot be created with status 254, both before any processing. The report is made "
       "by the companion program zelmar2-report installed beside zelmar2.",
       read_text<&ProgramOptions::report_path>, "--report needs a file name ending in .html or .json"},
      {"--out-dir", "DIR",
       "process many files at once: every INPUT after the options, a file or a folder, into DIR",
       "A folder gives the files below it whose extension names a format the program writes, "
       "recursively in name order, and its structure is kept under DIR. Each output keeps its "
       "input's name and format (unless --output-format) and is byte for byte what the "
       "single-file run with --every-frame and the same settings and options writes. Outputs "
       "that exist already are skipped, so the same command after an interruption finishes the "
       "rest. Two inputs that would write one output, or an output that is an input, are "
       "refused with status 254 before anything runs. Files run side by side, each in a process "
       "of its own; a file that fails is reported and the others go on. On a terminal one line "
       "shows the progress; at the end a summary table goes to standard error. The exit status "
       "is 0 when every file was done or skipped, else that of the first file that failed. "
       "SIGINT or SIGTERM stops every running file, leaving the finished outputs and nothing "
       "else.",
       read_out_dir, "--out-dir needs the folder to write the outputs into"},
      {"--settings", "WORDS",
       "with --out-dir: the settings words for every file, as one argument (\"ZedeRU 120\", "
       "\"35 40 20\", \"ADVANCED ...\")",
       "The words the single-file command line takes after the output's name, read the same way; "
       "words it refuses are refused with status 253 before anything runs.",
       read_text<&ProgramOptions::settings_words>, "--settings needs the settings words as one argument, e.g. \"ZedeRU\""},
      {"--album", nullptr,
       "with --out-dir and --loudness: bring the album, all files together, to the loudness, by "
       "one gain for every file",
       "The integrated loudness of all the files together (gated as if they were played one "
       "after the other) becomes the target; every file gets the same gain, so their loudness "
       "relative to each other stays, and a file whose true peaks would pass the ceiling is "
       "limited on its own. Every file is processed twice: once to measure the album, once to "
       "write it. The summary shows the album's loudness before and after.",
       read_switch<&ProgramOptions::album>, ""},
      {"--jobs", "N",
       "with --out-dir: run N files at a time (1 to 64; by default the cores the program may run "
       "on)",
       "Each file runs on its share of the cores unless --threads says otherwise; the outputs are "
       "the same whatever N.",
       read_count<&ProgramOptions::jobs, jobs_refusal>, jobs_missing.c_str()},
      {"--overwrite", nullptr, "with --out-dir: process files whose output exists already",
       "Without it they are skipped, and the summary says so.", read_switch<&ProgramOptions::overwrite>, ""},
      {"--summary", "FILE",
       "with --out-dir: also write the summary to FILE, as JSON (.json) or CSV (.csv)",
       "One entry per file: its input and output, done, skipped or failed, the exit status and "
       "reason of a failure, and with a loudness stage or --measure the loudness in and out "
       "(LUFS), the true peak out (dBTP), the gain (dB) and whether it was limited; with --album "
       "the album's loudness before and after. Any other name is refused with status 253 before "
       "anything runs.",
       read_text<&ProgramOptions::summary_path>, "--summary needs a file name ending in .json or .csv"},
      {"--measure", nullptr,
       "with --out-dir: measure every output's loudness and true peak for the summary, also "
       "without --loudness or --true-peak",
       "Measuring costs about half as much time again as the processing; with --loudness or "
       "--true-peak the figures come with the loudness stage at no extra cost.",
       read_switch<&ProgramOptions::measure>, ""},
      {"--replaygain", nullptr,
       "write the output's loudness tags: ReplayGain 2.0 track gain and peak (Opus: R128 track "
       "gain); with --album also the album's",
       "REPLAYGAIN_TRACK_GAIN against -18 LUFS (\"-6.50 dB\") and REPLAYGAIN_TRACK_PEAK, the "
       "written sound's true peak as a linear factor; an Opus output gets R128_TRACK_GAIN "
       "against -23 LUFS in Q7.8 instead. The loudness stage measures the written sound for "
       "them (with --loudness or --true-peak at no extra cost). With --out-dir and --album every "
       "track also gets REPLAYGAIN_ALBUM_GAIN and REPLAYGAIN_ALBUM_PEAK (Opus: R128_ALBUM_GAIN) "
       "of the album as written.",
       read_switch<&ProgramOptions::replaygain>, ""},
      {"--verbose", nullptr,
       "name the input's tags that the output's format cannot hold; with --out-dir also print "
       "each file's console text (banner, settings, progress, messages) when it is done",
       "", read_switch<&ProgramOptions::verbose>, ""},
      {"--studio", nullptr,
       "start the local web studio on INPUT (optional): hear settings on an excerpt against the "
       "original at the same loudness, and export",
       "It serves its page on 127.0.0.1 only, prints its address with an access token on one "
       "line of standard output, opens it in the browser (xdg-open) and runs until SIGINT or "
       "SIGTERM, leaving nothing behind. A 30 s excerpt is processed again at every change of a "
       "setting; B is played at A's loudness unless asked otherwise. The command line shown "
       "writes the bytes that Export gives. Made by the companion program zelmar2-studio "
       "installed beside zelmar2.",
       read_switch<&ProgramOptions::studio>, ""},
      {"--port", "N", "with --studio: listen on port N (default: a free port)",
       "", read_port, "--port needs a port number from 0 to 65535 (0: any free port)"},
      {"--no-browser", nullptr, "with --studio: only print the address, open no browser", "",
       read_switch<&ProgramOptions::no_browser>, ""},
  };
}

// Whole words are compared exactly, so "--loudness=-14" matches nothing and stays among the
// remaining arguments.
const OptionSpec* find_option(const char* word) {
  for (const OptionSpec& spec : option_table()) {
    if (std::strcmp(word, spec.name) == 0) return &spec;
  }
  return nullptr;
}

int refuse(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return EXIT_USAGE;
}

}  // namespace

// Built on first use and kept for the rest of the program, so the pointers that find_option and
// take_options hold stay valid.
const std::vector<OptionSpec>& option_table() {
  static const std::vector<OptionSpec> table = make_table();
  return table;
}

int take_options(int argc, const char* const* argv, std::vector<const char*>& rest,
                 ProgramOptions& options) {
  rest.clear();
  // Both outputs are reset, so nothing from an earlier call carries over.
  options = {};
  std::vector<const OptionSpec*> seen;
  for (int i = 0; i < argc; ++i) {
    // argv[0] is never looked up, so it is always the first element of rest.
    const OptionSpec* spec = i == 0 ? nullptr : find_option(argv[i]);
    if (spec == nullptr) {
      rest.push_back(argv[i]);
      continue;
    }
    // Duplicates are found by entry identity, so a repeated option is refused even with the same
    // value.
    for (const OptionSpec* earlier : seen) {
      if (earlier == spec) return refuse(std::string(spec->name) + " is given twice");
    }
    seen.push_back(spec);
    // given records the options' names in the order they appeared.
    options.given.push_back(spec->name);
    const char* value = nullptr;
    if (spec->value_name != nullptr) {
      // An option in last place whose value is not there is refused with its entry's text for that
      // case.
      if (i + 1 >= argc) return refuse(spec->missing);
      // The next word is taken as the value whatever it looks like. "--loudness -14" works this
      // way, and "--loudness --threads" reads "--threads" as the loudness.
      value = argv[++i];
    }
    std::string error;
    // Readers for switches receive a null value.
    if (!spec->read(value, options, error)) return refuse(error);
  }
  // Reached only when every option was read without a refusal.
  complete_loudness_target(options.loudness);
  return EXIT_OK;
}

namespace {

// Text for a manual page: hyphens as minus signs, backslashes doubled, and no line starting with
// a control character.
std::string manual_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // In roff text a plain '-' may print as a hyphen, so each becomes "\-": "--port" is written
    // "\-\-port".
    if (c == '-') {
      out += "\\-";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// Breaks `text` into lines of at most `width` columns at spaces, each line after `indent`; with
// `for_manual`, a line that would start with a period or an apostrophe starts with the
// zero-width \& instead.
std::string wrapped(const std::string& text, size_t width, const std::string& indent,
                    bool for_manual) {
  std::string out, line;
  size_t start = 0;
  // Words are split at single spaces.
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // Breaks when the next word, with its separating space and the indent, would pass width. A
    // word wider than width still stands alone on its own line.
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    if (!line.empty()) {
      line += " ";
    } else if (for_manual && (word[0] == '.' || word[0] == '\'')) {
      line = "\\&";
    }
    line += word;
    // Steps past the space. After the last word, end is text.size(), so start passes the end and
    // the loop stops.
    start = end + 1;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

}  // namespace

std::string options_manual_text() {
  std::string text;
  for (const OptionSpec& spec : option_table()) {
    text += ".TP\n";
    // Example: "--threads" with "N" becomes .BI \-\-threads " n", the name in bold and the
    // lowercase value in italics.
    if (spec.value_name != nullptr) {
      std::string value = spec.value_name;
      for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      text += ".BI " + manual_escaped(spec.name) + " \" " + value + "\"\n";
    } else {
      text += ".B " + manual_escaped(spec.name) + "\n";
    }
    // The help line gets a capital letter and a full stop. When the details text is not empty, it
    // follows after one space.
    std::string paragraph = std::string(spec.help) + ".";
    paragraph[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(paragraph[0])));
    if (*spec.details != '\0') paragraph += std::string(" ") + spec.details;
    text += wrapped(manual_escaped(paragraph), 78, "", true);
  }
  return text;
}

// The --help list carries only each option's short help, wrapped at 92 columns under a six-space
// indent. The details appear only in the manual text.
std::string options_help_text() {
  std::string text;
  for (const OptionSpec& spec : option_table()) {
    std::string head = std::string("  ") + spec.name;
    if (spec.value_name != nullptr) head += std::string(" ") + spec.value_name;
    text += head + "\n" + wrapped(spec.help, 92, "      ", false);
  }
  return text;
}

}  // namespace zelmar
