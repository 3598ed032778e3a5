#include "cli/options.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/status_codes.h"
#include "settings/loudness_values.h"
#include "settings/thread_count.h"

namespace zelmar {
namespace {

bool read_output_format(const char* word, ProgramOptions& options, std::string& error) {
  const std::string extension = word[0] == '.' ? word + 1 : word;
  // The extension's rules decide, so that "flac", ".FLAC" and "aif" mean what they do in a name.
  const OutputChoice choice = extension.find_first_of("./") == std::string::npos
                                  ? output_format_for_name(("x." + extension).c_str())
                                  : OutputChoice{};
  if (choice.kind != OutputKind::writable) {
    error = std::string("--output-format '") + word +
            "' is no format that can be written; use one of: " + writable_extensions();
    return false;
  }
  options.output_format = choice.format;
  return true;
}

bool read_loudness(const char* text, ProgramOptions& options, std::string& error) {
  return read_loudness_value(text, options.loudness, error);
}

bool read_ceiling(const char* text, ProgramOptions& options, std::string& error) {
  return read_ceiling_value(text, options.loudness, error);
}

std::string threads_refusal() {
  return "--threads needs a whole number of threads from 1 to " + std::to_string(kMostThreads);
}

bool read_threads(const char* text, ProgramOptions& options, std::string& error) {
  int count = 0;
  if (!read_thread_count(text, count)) {
    error = threads_refusal();
    return false;
  }
  options.threads = count;
  return true;
}

bool read_report(const char* path, ProgramOptions& options, std::string&) {
  options.report_path = path;
  return true;
}

bool read_every_frame(const char*, ProgramOptions& options, std::string&) {
  options.every_frame = true;
  return true;
}

std::vector<OptionSpec> make_table() {
  static const std::string output_format_missing =
      std::string("--output-format needs a format: one of ") + writable_extensions();
  static const std::string threads_missing = threads_refusal();
  return {
      {"--output-format", "EXT",
       "write the output in the format EXT names (wav, flac, mp3, ogg, opus, aiff, caf, w64, "
       "rf64, au, raw), whatever its name says; chiefly for \"-\"",
       "EXT in any case, with or without the dot. Any other word, or the option without one or "
       "twice, is refused with status 253 before anything is processed.",
       read_output_format, output_format_missing.c_str()},
      {"--loudness", "LUFS",
       "bring the written file to this integrated loudness (-70 to -5 LUFS, or streaming, "
       "podcast, broadcast), true peaks under -1 dBTP",
       "The loudness is EBU R 128's, reached after the processing; --true-peak gives another "
       "ceiling. Named targets: streaming (-14 LUFS, -1 dBTP), podcast (-16 LUFS, -1 dBTP), broadcast (-23 "
       "LUFS, -1 dBTP). One gain is applied; where it would lift a true peak over the ceiling, a "
       "look-ahead limiter holds the peaks under it without delaying the sound, and the gain is "
       "trimmed so that the target is still met. The processed sound stays float until then, "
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
       read_threads, threads_missing.c_str()},
      {"--every-frame", nullptr,
       "process every frame of a 16-bit stereo 44100 Hz WAV or raw input, as other inputs are",
       "Without it such an input takes the exact path: its first and last 512 bytes are copied "
       "over unprocessed and the last part of a half block at its end is muted. With it the "
       "sound is padded with silence, processed whole and trimmed; a WAV output gets a header of "
       "its own and the input's length.",
       read_every_frame, ""},
      {"--report", "FILE",
       "after a complete run, write a processing report to FILE (.html or .json)",
       "A self-contained HTML page when the name ends in .html, the same numbers as JSON when it "
       "ends in .json. It holds the settings, loudness after EBU R 128 (integrated, range, true "
       "peak, sample peak, short-term) of input and output, the average spectra, the automatic "
       "equalizer's correction curve and each compressor's gain reduction. Two lines on standard "
       "error give the main loudness figures. Any other name is refused with status 253, a file "
       "that cannot be created with status 254, both before any processing. The report is made "
       "by the companion program zelmar2-report installed beside zelmar2.",
       read_report, "--report needs a file name ending in .html or .json"},
  };
}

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

const std::vector<OptionSpec>& option_table() {
  static const std::vector<OptionSpec> table = make_table();
  return table;
}

int take_options(int argc, const char* const* argv, std::vector<const char*>& rest,
                 ProgramOptions& options) {
  rest.clear();
  options = {};
  std::vector<const OptionSpec*> seen;
  for (int i = 0; i < argc; ++i) {
    const OptionSpec* spec = i == 0 ? nullptr : find_option(argv[i]);
    if (spec == nullptr) {
      rest.push_back(argv[i]);
      continue;
    }
    for (const OptionSpec* earlier : seen) {
      if (earlier == spec) return refuse(std::string(spec->name) + " is given twice");
    }
    seen.push_back(spec);
    const char* value = nullptr;
    if (spec->value_name != nullptr) {
      if (i + 1 >= argc) return refuse(spec->missing);
      value = argv[++i];
    }
    std::string error;
    if (!spec->read(value, options, error)) return refuse(error);
  }
  complete_loudness_target(options.loudness);
  return EXIT_OK;
}

namespace {

// Text for a manual page: hyphens as minus signs, backslashes doubled, and no line starting with
// a control character.
std::string manual_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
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
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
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
    if (spec.value_name != nullptr) {
      std::string value = spec.value_name;
      for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      text += ".BI " + manual_escaped(spec.name) + " \" " + value + "\"\n";
    } else {
      text += ".B " + manual_escaped(spec.name) + "\n";
    }
    std::string paragraph = std::string(spec.help) + ".";
    paragraph[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(paragraph[0])));
    if (*spec.details != '\0') paragraph += std::string(" ") + spec.details;
    text += wrapped(manual_escaped(paragraph), 78, "", true);
  }
  return text;
}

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
