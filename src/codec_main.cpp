// zelmar2-codec: the codec helper of zelmar2, which starts it only for files that need decoding or
// encoding, so that zelmar2 itself stays a static program that loads no shared library. Built
// a second time with FFmpeg's libraries as zelmar2-codec-m4a (ZELMAR_M4A_HELPER), for MP4 inputs
// and M4A outputs alone.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "io/posix_file.h"
#include "codec/audio_convert.h"
#include "codec/carried_tags.h"
#include "codec/codec_protocol.h"
#include "codec/sandbox.h"

namespace {

using namespace zelmar;

bool report(const CodecAnswer& answer) {
  const std::string text = answer_text(answer);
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
void enter_codec_sandbox(CodecOrder order) {
  const SandboxState state = enter_sandbox();
  if (!state.filtered && order == CodecOrder::decode) {
    std::fprintf(g_messages, "warning: %s decodes without a sandbox: %s\n", CODEC_HELPER_NAME,
                 state.problem.c_str());
  }
}

int usage() {
  std::fprintf(g_messages,
               "%s is started by zelmar2 to read and write audio formats; it is not run by hand.\n",
               CODEC_HELPER_NAME);
  return EXIT_OUTPUT_FAILED;
}

int decode(const CodecRequest& request) {
  CodecAnswer answer;
  answer.order = CodecOrder::decode;
  const int result = decode_to_canonical(CODEC_SOURCE_FD, request.name.c_str(), CODEC_OUTPUT_FD,
                                         request.samples, answer.shape, g_messages,
                                         request.measure_loudness);
  if (result != EXIT_OK) return result;
  report(answer);
  return EXIT_OK;
}

int encode(const CodecRequest& request) {
  EncodeRequest encoding;
  encoding.source_fd = CODEC_SOURCE_FD;
  encoding.source_offset = request.source_offset;
  encoding.source_frames = request.source_frames;
  encoding.source_type = request.source_type;
  encoding.format = request.format;
  encoding.target = request.target;
  encoding.loudness = request.loudness;
  if (request.keep_written) encoding.written_fd = CODEC_WRITTEN_FD;
  const char* const name = request.name.c_str();
  CodecAnswer answer;
  answer.order = CodecOrder::encode;
  const EncodeResult& encoded = answer.encoded;
  const int result =
      encode_from_canonical(encoding, CODEC_OUTPUT_FD, name, answer.encoded, g_messages);
  if (result != EXIT_OK) return result;
  if ((request.carry_tags || request.replaygain) &&
      request.loudness.measure != LoudnessMeasure::blocks_only) {
    CarriedTags carried;
    if (request.carry_tags) {
      carried = read_carried_tags(CODEC_TAGS_FD, request.tags_name.c_str(), g_messages);
    }
    if (request.replaygain && encoded.stage_ran) {
      add_loudness_fields(carried, request.format, false, encoded.outcome.output_lufs,
                          encoded.outcome.output_true_peak_dbtp);
    }
    if (!write_carried_tags(CODEC_OUTPUT_FD, request.format, carried, name,
                            request.name_dropped_tags, g_messages)) {
      return EXIT_WRITE_FAILED;
    }
  }
  report(answer);
  return EXIT_OK;
}

// An album's loudness tags added to a written output of its (open on CODEC_OUTPUT_FD).
int tag_album(const CodecRequest& request) {
  const char* const name = request.name.c_str();
  CarriedTags tags = read_carried_tags(CODEC_OUTPUT_FD, name, g_messages, true);
  add_loudness_fields(tags, request.format, true, request.album_lufs,
                      request.album_true_peak_dbtp);
  return write_carried_tags(CODEC_OUTPUT_FD, request.format, tags, name, false, g_messages)
             ? EXIT_OK
             : EXIT_WRITE_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef ZELMAR_M4A_HELPER
  use_m4a_codecs({make_ffmpeg_m4a_reader, make_ffmpeg_m4a_writer});
#endif
  quiet_the_libraries();
  // The request is read before the sandbox, from the arguments alone: no file is read for it.
  if (argc != 2) return usage();
  CodecRequest request;
  std::string problem;
  if (!read_request(argv[1], request, problem)) {
    std::fprintf(g_messages, "%s cannot read its order: %s\n", CODEC_HELPER_NAME, problem.c_str());
    return EXIT_OUTPUT_FAILED;
  }
  enter_codec_sandbox(request.order);
  switch (request.order) {
    case CodecOrder::decode:
      return decode(request);
    case CodecOrder::encode:
      return encode(request);
    case CodecOrder::album_tags:
      return tag_album(request);
  }
  return usage();
}
