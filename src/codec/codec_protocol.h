// How zelmar2 and its codec helper (zelmar2-codec, installed beside it) talk: the helper gets its
// files as open descriptors at fixed numbers, its order as one record in its one argument, and
// answers with one record on a report descriptor and its exit code (0, or -1 / -2 / -3 as the
// program's exit codes). A record is text: a version line, then one `name value` line per field
// (request_text, read_request, answer_text, read_answer below); which fields a record holds
// follows from its order.
//
//   decode      reads the audio file on CODEC_SOURCE_FD and writes a canonical WAV to
//               CODEC_OUTPUT_FD (a file, or a pipe that the program reads as it comes) of the
//               samples the request asks for; answers with the input's shape
//   encode      encodes the request's canonical frames from CODEC_SOURCE_FD (a file, or a pipe
//               read once from where it stands) into the request's format on CODEC_OUTPUT_FD,
//               through the loudness stage when the request's target is active; answers with
//               what it wrote and the stage's figures. With a measure of blocks_only it writes
//               nothing. It also writes the sound as written to CODEC_WRITTEN_FD when asked
//               (EncodeRequest::written_fd in audio_convert.h), and carries the tags and pictures
//               of the input open on CODEC_TAGS_FD into the output (carried_tags.h)
//   album-tags  adds an album's loudness tags (its loudness, its highest true peak) to the written
//               output in the request's format, open for reading and writing on CODEC_OUTPUT_FD,
//               keeping its other tags; answers with nothing but its exit code
//
// Every order runs in the sandbox (sandbox.h): a helper killed by SIGSYS tried something the
// sandbox forbids.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "codec/output_format.h"
#include "dsp/loudness/loudness_outcome.h"
#include "dsp/loudness/loudness_target.h"
#include "dsp/samples.h"

namespace zelmar {

// The canonical form the processor takes: a WAV with the plain 44-byte header and stereo
// 44,100 Hz samples, 16-bit integers (format 1) or 32-bit floats (format 3, 1.0 full scale).
constexpr int CANONICAL_RATE = 44100;
constexpr int64_t CANONICAL_HEADER_BYTES = 44;

// The plain 44-byte header of a stereo 44,100 Hz WAV of `type` samples with `data_bytes` of
// samples (sizes held at their 32-bit maximum for longer data).
void canonical_header(unsigned char header[CANONICAL_HEADER_BYTES], SampleType type,
                      int64_t data_bytes);

// The sample type a canonical header announces; false for a header that is not canonical.
inline bool canonical_sample_type(const unsigned char* header, SampleType& type) {
  const int format = header[20] | header[21] << 8;
  const int bits = header[34] | header[35] << 8;
  if (format == 1 && bits == 16) {
    type = SampleType::int16;
    return true;
  }
  if (format == 3 && bits == 32) {
    type = SampleType::float32;
    return true;
  }
  return false;
}

constexpr const char* CODEC_HELPER_NAME = "zelmar2-codec";
// The same helper with FFmpeg's libraries, for MP4 inputs and M4A outputs: they take long to
// load, so the other formats' runs start the helper without them.
constexpr const char* CODEC_M4A_HELPER_NAME = "zelmar2-codec-m4a";
constexpr int CODEC_SOURCE_FD = 3;
constexpr int CODEC_OUTPUT_FD = 4;
constexpr int CODEC_REPORT_FD = 5;
constexpr int CODEC_WRITTEN_FD = 6;
constexpr int CODEC_TAGS_FD = 7;

// The sound of a file as the output should match it.
struct SoundShape {
  int64_t frames = 0;         // frames per channel
  int rate = CANONICAL_RATE;  // Hz
  int channels = 2;           // 1 or 2
  // Sample depth to keep where the output container allows: "8", "16", "24", "32", "float",
  // "double", or "none" for compressed inputs (written as 16-bit into PCM containers).
  std::string depth = "16";
  bool alac = false;  // the input is ALAC (in an MP4 file): an M4A output stays lossless
  // The input's integrated loudness as decoded (its own rate and channels), when a decode is
  // asked for it; NaN otherwise, for silence or under 400 ms of sound.
  double lufs = std::numeric_limits<double>::quiet_NaN();
};

// Which canonical samples a decode writes.
enum class CanonicalSamples {
  automatic,  // 16-bit for a 16-bit stereo 44,100 Hz PCM input (its samples kept exactly), float
              // for every other input
  floats,     // float for every input (the sound goes on to a loudness stage)
};

// What an encode did, besides writing the output.
struct EncodeResult {
  // What was written: "FLAC, 48000 Hz, 1 channel, 24-bit"; empty when the sound was only measured.
  std::string description;
  bool stage_ran = false;   // the loudness stage ran: `outcome` and `blocks` hold its figures
  LoudnessOutcome outcome;
  std::vector<double> blocks;  // its gating blocks' energies, when the measure asked for them
  // The copy of the sound as written (EncodeRequest::written_fd): its rate and channels; 0 when
  // no copy was asked for.
  int written_rate = 0;
  int written_channels = 0;
};

enum class CodecOrder { decode, encode, album_tags };

// What the program asks of the helper. Each order reads only its own fields.
struct CodecRequest {
  CodecOrder order = CodecOrder::decode;
  std::string name;  // the user's file name, for messages only (the output's, but for decode)
  // decode
  CanonicalSamples samples = CanonicalSamples::automatic;
  bool measure_loudness = false;  // the answer gives the input's loudness too
  // encode and album-tags
  OutputFormat format = OutputFormat::wav;
  // encode: `source_frames` frames of `source_type` from byte `source_offset` of the source (0 on
  // a pipe) written with the frames, rate, channels and depth of `target` (its `alac` is not
  // sent: an ALAC output is the format alac)
  SoundShape target;
  int64_t source_offset = 0;
  int64_t source_frames = 0;
  SampleType source_type = SampleType::int16;
  LoudnessTarget loudness;
  bool keep_written = false;       // the sound as written also goes to CODEC_WRITTEN_FD
  bool carry_tags = false;         // the input on CODEC_TAGS_FD gives the output's tags...
  std::string tags_name;           // ...and this is its name (only with carry_tags)
  bool name_dropped_tags = false;  // one line names the tags the output cannot hold
  bool replaygain = false;         // the output gets the track's loudness tags (needs a stage)
  // album-tags
  double album_lufs = 0.0;
  double album_true_peak_dbtp = 0.0;
};

// What the helper answers: the order it answers and that order's fields.
struct CodecAnswer {
  CodecOrder order = CodecOrder::decode;
  SoundShape shape;      // decode: the input's shape
  EncodeResult encoded;  // encode
};

// The records as text, and back. A reader refuses text without the version line this program
// writes, with a field missing, unknown to the order, given twice or of a value it cannot read,
// and an answer to another order than `expected`: false, with `problem` saying why in a few
// words ("unknown field 'x'").
std::string request_text(const CodecRequest& request);
bool read_request(const std::string& text, CodecRequest& request, std::string& problem);
std::string answer_text(const CodecAnswer& answer);
bool read_answer(const std::string& text, CodecOrder expected, CodecAnswer& answer,
                 std::string& problem);

}  // namespace zelmar
