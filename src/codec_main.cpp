// zelmar2-codec: the codec helper of zelmar2, which starts it only for files that need decoding or
// encoding, so that zelmar2 itself stays a static program that loads no shared library. Built
// a second time with FFmpeg's libraries as zelmar2-codec-m4a (ZELMAR_M4A_HELPER), for MP4 inputs
// and M4A outputs alone.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/posix_file.h"
#include "codec/audio_convert.h"
#include "codec/carried_tags.h"
#include "codec/codec_protocol.h"
#include "codec/sandbox.h"
#include "dsp/loudness/loudness_outcome.h"

namespace {

using namespace zelmar;

// A whole decimal number in `text` within [low, high]; false otherwise.
bool parse_whole(const char* text, long long low, long long high, long long& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// A level in dB, or "-" for none.
bool parse_level(const char* text, bool& given, double& value) {
  given = std::strcmp(text, "-") != 0;
  if (!given) return true;
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(value);
}

bool report(const std::string& line) {
  const std::string text = line + "\n";
  return write_fully(CODEC_REPORT_FD, text.data(), text.size());
}

// The user's standard error for this program's own lines. The codec libraries print notes of
// their own there (libmpg123 does, about every damaged frame); those go to /dev/null instead.
std::FILE* g_messages = stderr;

void quiet_the_libraries() {
  const int own = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::FILE* messages = own >= 0 ? fdopen(own, "w") : nullptr;
  if (messages == nullptr || null_fd < 0 || dup2(null_fd, STDERR_FILENO) < 0) return;
  setvbuf(messages, nullptr, _IONBF, 0);
  g_messages = messages;
  close(null_fd);
}

// Enters the sandbox before any byte of a file is read (after quiet_the_libraries, which opens
// /dev/null by name). Without one, a decode says so in one line: the input may come from anywhere.
void enter_codec_sandbox(int argc, char** argv) {
  const SandboxState state = enter_sandbox();
  if (!state.filtered && argc >= 2 && std::strcmp(argv[1], "decode") == 0) {
    std::fprintf(g_messages, "warning: %s decodes without a sandbox: %s\n", CODEC_HELPER_NAME,
                 state.problem.c_str());
  }
}

int usage() {
  std::fprintf(stderr,
               "%s is started by zelmar2 to read and write audio formats; it is not run by hand.\n",
               CODEC_HELPER_NAME);
  return EXIT_OUTPUT_FAILED;
}

int decode(const char* name, const char* samples, const char* measure) {
  CanonicalSamples wanted = CanonicalSamples::automatic;
  const bool measure_loudness = measure != nullptr;
  if (measure_loudness && std::strcmp(measure, CODEC_LOUDNESS_ORDER) != 0) return usage();
  if (std::strcmp(samples, "float") == 0) {
    wanted = CanonicalSamples::floats;
  } else if (std::strcmp(samples, "auto") != 0) {
    return usage();
  }
  SoundShape shape;
  const int result =
      decode_to_canonical(CODEC_SOURCE_FD, name, CODEC_OUTPUT_FD, wanted, shape, g_messages,
                          measure_loudness);
  if (result != EXIT_OK) return result;
  std::string loudness;
  if (measure_loudness) {
    char value[40];
    std::snprintf(value, sizeof value, "%.17g", shape.lufs);
    loudness = std::string(CODEC_LOUDNESS_ANSWER) + value;
  }
  report(std::to_string(shape.frames) + " " + std::to_string(shape.rate) + " " +
         std::to_string(shape.channels) + " " + shape.depth + (shape.alac ? " alac" : "") +
         loudness);
  return EXIT_OK;
}

// The loudness stage's figures of the written sound: the description's second line.
bool written_figures(const std::string& description, LoudnessOutcome& outcome) {
  const size_t start = description.find('\n');
  if (start == std::string::npos) return false;
  const size_t end = description.find('\n', start + 1);
  return parse_loudness_outcome(
      description.substr(start + 1, end == std::string::npos ? end : end - start - 1), outcome);
}

int encode(char** argv) {
  EncodeRequest request;
  request.source_fd = CODEC_SOURCE_FD;
  long long frames = 0, rate = 0, channels = 0, offset = 0, source_frames = 0;
  constexpr long long kMost = 1LL << 50;
  if (!output_format_from_token(argv[3], request.format) ||
      !parse_whole(argv[4], 0, kMost, frames) || !parse_whole(argv[5], 1, 1 << 30, rate) ||
      !parse_whole(argv[6], 1, 2, channels) || !parse_whole(argv[8], 0, kMost, offset) ||
      !parse_whole(argv[9], 0, kMost, source_frames)) {
    return usage();
  }
  request.target.frames = frames;
  request.target.rate = static_cast<int>(rate);
  request.target.channels = static_cast<int>(channels);
  request.target.depth = argv[7];
  request.source_offset = offset;
  request.source_frames = source_frames;
  if (std::strcmp(argv[10], sample_type_token(SampleType::float32)) == 0) {
    request.source_type = SampleType::float32;
  } else if (std::strcmp(argv[10], sample_type_token(SampleType::int16)) != 0) {
    return usage();
  }
  if (!parse_level(argv[11], request.loudness.has_loudness, request.loudness.loudness_lufs) ||
      !parse_level(argv[12], request.loudness.has_ceiling, request.loudness.ceiling_dbtp) ||
      !parse_level(argv[13], request.loudness.has_gain, request.loudness.gain_db) ||
      !measure_from_token(argv[14], request.loudness.measure)) {
    return usage();
  }
  const char* tags_of = nullptr;  // the input's name, when its tags go into the output
  bool verbose = false;
  bool replaygain = false;
  for (char** word = argv + 15; *word != nullptr; ++word) {
    if (std::strcmp(*word, CODEC_WRITTEN_ORDER) == 0) {
      request.written_fd = CODEC_WRITTEN_FD;
    } else if (std::strcmp(*word, CODEC_TAGS_ORDER) == 0 && word[1] != nullptr) {
      tags_of = *++word;
    } else if (std::strcmp(*word, CODEC_VERBOSE_ORDER) == 0) {
      verbose = true;
    } else if (std::strcmp(*word, CODEC_REPLAYGAIN_ORDER) == 0) {
      replaygain = true;
    } else {
      return usage();
    }
  }
  std::string description;
  const int result = encode_from_canonical(request, CODEC_OUTPUT_FD, argv[2], description, g_messages);
  if (result != EXIT_OK) return result;
  if ((tags_of != nullptr || replaygain) &&
      request.loudness.measure != LoudnessMeasure::blocks_only) {
    CarriedTags carried;
    if (tags_of != nullptr) carried = read_carried_tags(CODEC_TAGS_FD, tags_of, g_messages);
    LoudnessOutcome outcome;
    if (replaygain && written_figures(description, outcome)) {
      add_loudness_fields(carried, request.format, false, outcome.output_lufs,
                          outcome.output_true_peak_dbtp);
    }
    if (!write_carried_tags(CODEC_OUTPUT_FD, request.format, carried, argv[2], verbose,
                            g_messages)) {
      return EXIT_WRITE_FAILED;
    }
  }
  report(description);
  return EXIT_OK;
}

// An album's loudness tags added to a written output of its (open on CODEC_OUTPUT_FD).
int tag_album(char** argv) {
  OutputFormat format = OutputFormat::wav;
  double lufs = 0.0, true_peak_dbtp = 0.0;
  bool given = false;
  if (!output_format_from_token(argv[3], format) || !parse_level(argv[4], given, lufs) ||
      !parse_level(argv[5], given, true_peak_dbtp)) {
    return usage();
  }
  CarriedTags tags = read_carried_tags(CODEC_OUTPUT_FD, argv[2], g_messages, true);
  add_loudness_fields(tags, format, true, lufs, true_peak_dbtp);
  return write_carried_tags(CODEC_OUTPUT_FD, format, tags, argv[2], false, g_messages)
             ? EXIT_OK
             : EXIT_WRITE_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef ZELMAR_M4A_HELPER
  use_m4a_codecs({make_ffmpeg_m4a_reader, make_ffmpeg_m4a_writer});
#endif
  quiet_the_libraries();
  enter_codec_sandbox(argc, argv);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "decode") == 0) {
    return decode(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  if (argc >= 15 && argc <= 20 && std::strcmp(argv[1], "encode") == 0) return encode(argv);
  if (argc == 6 && std::strcmp(argv[1], CODEC_ALBUM_TAGS_ORDER) == 0) return tag_album(argv);
  return usage();
}
