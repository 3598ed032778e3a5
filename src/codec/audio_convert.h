// Decoding any readable audio file into the processor's canonical form (a stereo 44,100 Hz WAV
// with a plain 44-byte header, of 16-bit or float samples) and encoding processed canonical sound
// into an output format. Built on libsndfile (containers and codecs), FFmpeg's libraries for MP4
// audio (m4a_reader.h, m4a_writer.h) and libsoxr (sample rate conversion, one thread); used by the
// codec helper program, the library's float path and the decode fuzz target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/status_codes.h"
#include "dsp/loudness/loudness_target.h"
#include "codec/codec_protocol.h"
#include "codec/m4a/m4a_reader.h"
#include "codec/m4a/m4a_writer.h"
#include "codec/output_format.h"

namespace zelmar {

// How MP4 files are read and M4A files written: FFmpeg's reader and writer in the M4A helper
// (make_ffmpeg_m4a_reader, make_ffmpeg_m4a_writer), none elsewhere, where such a file is refused.
struct M4aCodecs {
  std::unique_ptr<M4aReader> (*make_reader)() = nullptr;
  std::unique_ptr<M4aWriter> (*make_writer)() = nullptr;
};
void use_m4a_codecs(const M4aCodecs& codecs);

// Reads the audio file open on `input_fd` (from its start; `name` is for messages) and writes it
// to `output_fd` (empty and seekable, or a pipe) as a canonical WAV of the samples `samples` asks
// for: mono becomes two equal channels, other rates are converted to 44,100 Hz in float (libsoxr
// at its very high quality); 16-bit samples are the input's own, float samples are the decoded
// floats with NaN as 0 and anything beyond +/-65536 (+96 dBFS) clipped there, so that the
// processing's sums stay finite. The canonical file holds round(frames x 44100 / rate) frames; on
// a pipe its header announces the frames the input's own header gives (0 when unknown) and is not
// written again at the end. Prints "converting NAME (FORMAT, RATE Hz, N channel[s][, DEPTH]) to
// SAMPLES stereo 44100 Hz" (SAMPLES "16-bit" or "float") on `messages`. On success fills `shape`
// with the input's shape, and with `measure_loudness` its loudness (KWeightedMeter) too. On
// failure prints one line on `messages` and returns EXIT_INPUT_FAILED
// (unreadable, damaged or cut short input, more than 2 channels, a rate outside 1000..768000 Hz)
// or EXIT_WRITE_FAILED.
int decode_to_canonical(int input_fd, const char* name, int output_fd, CanonicalSamples samples,
                        SoundShape& shape, std::FILE* messages, bool measure_loudness = false);

// What to encode: canonical stereo 44,100 Hz samples of `source_type`, `source_frames` frames from
// byte `source_offset` of `source_fd`, into `format` with the rate, channel count and depth of
// `target`.
struct EncodeRequest {
  int source_fd = -1;
  int64_t source_offset = CANONICAL_HEADER_BYTES;
  int64_t source_frames = 0;
  SampleType source_type = SampleType::int16;
  OutputFormat format = OutputFormat::wav;
  SoundShape target;
  LoudnessTarget loudness;  // the loudness stage after the processing, when active()
  // When open (empty and seekable), also receives the sound as written: interleaved little-endian
  // 32-bit floats, 1.0 full scale, at the output's rate and channels; integer samples as their
  // values, lossy formats' samples as given to the encoder.
  int written_fd = -1;
};

// Writes the request's sound to `output_fd` (empty and seekable): resampled to the target rate
// (Opus at 48,000 Hz unless the rate is one of its own, MP3 at a rate it has; libsoxr at its very
// high quality for float sound, its high quality for 16-bit sound), two channels averaged into
// one for a mono target, exactly `target.frames` frames (cut or completed with silence), and
// quantised once at the output's depth: float samples are written as they are; integer samples
// are rounded to nearest with clipping, and from float sound at 16 bits or fewer with TPDF dither
// of one step either way from a generator with a fixed seed, so that a run is repeatable (samples
// already on the grid, digital silence and 16-bit sound at 16 bits, stay as they are). Lossy formats take the floats and use fixed qualities (see
// README). With an active loudness target the sound first goes through the loudness
// stage (loudness_stage.h), which prints its line on `messages`; without one, a lossy output whose
// true peak passes -1 dBTP gets a warning line there. On success fills `result`: the description
// "FORMAT, RATE Hz, N channel[s][, DEPTH]" of what was written, a loudness stage's figures and,
// with a written_fd, the rate and channels of the sound it received; on failure prints one line on
// `messages` naming `name`.
int encode_from_canonical(const EncodeRequest& request, int output_fd, const char* name,
                          EncodeResult& result, std::FILE* messages);

}  // namespace zelmar
