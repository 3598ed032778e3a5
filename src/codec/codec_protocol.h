// How zelmar2 and its codec helper (zelmar2-codec, installed beside it) talk: the helper gets its
// files as open descriptors at fixed numbers, its orders as arguments, and answers with one line
// on a report descriptor and its exit code (0, or -1 / -2 / -3 as the program's exit codes).
//
//   zelmar2-codec decode NAME SAMPLES [loudness]
//       reads the audio file on CODEC_SOURCE_FD, writes a canonical WAV to CODEC_OUTPUT_FD (a file,
//       or a pipe that the program reads as it comes) and reports "FRAMES RATE CHANNELS DEPTH"
//       of the input (see SoundShape in audio_convert.h), followed by " alac" for ALAC; SAMPLES "auto" keeps a 16-bit stereo
//       44,100 Hz PCM input in 16-bit samples and gives floats for any other, "float" gives
//       floats for every input; with "loudness", the input's integrated loudness as decoded (its
//       own rate and channels) follows as " lufs VALUE" ("nan" for silence or under 400 ms)
//   zelmar2-codec encode NAME FORMAT FRAMES RATE CHANNELS DEPTH OFFSET SOURCE_FRAMES SAMPLES LUFS
//                        DBTP GAIN MEASURE [written] [tags INPUT] [verbose] [replaygain]
//       encodes SOURCE_FRAMES canonical frames of SAMPLES ("int16" or "float") from byte OFFSET
//       of CODEC_SOURCE_FD (a file, or a pipe read once from where it stands) into FORMAT
//       (an output format token) on CODEC_OUTPUT_FD, through the loudness stage when LUFS (a
//       loudness target), DBTP (a true-peak ceiling) or GAIN (a gain in dB, an album's) is not "-"
//       or MEASURE is not "-" (a LoudnessMeasure token, measure_token), and reports what it wrote
//       ("FLAC, 48000 Hz, 1 channel, 24-bit"), followed with a loudness stage by a second line
//       of its figures and, when MEASURE asks for blocks, a third line of their energies; with
//       MEASURE "blocks-only" it writes nothing and its first line is "measured". With "written",
//       the sound as written also goes to CODEC_WRITTEN_FD (see EncodeRequest::written_fd in
//       audio_convert.h) and a last line "written RATE CHANNELS" describes it. With "tags
//       INPUT", the input file (named INPUT) on CODEC_TAGS_FD gives the tags and pictures that
//       the output carries (carried_tags.h); with "verbose" a line names those it cannot hold;
//       with "replaygain" the output gets the track's loudness tags from the loudness stage's
//       figures (MEASURE then is not "-")
//   zelmar2-codec album-tags NAME FORMAT LUFS DBTP
//       adds an album's loudness tags (its loudness, its highest true peak) to the written output
//       in FORMAT open for reading and writing on CODEC_OUTPUT_FD, keeping its other tags
//
// NAME is the user's file name, for messages only. Every order runs in the sandbox (sandbox.h):
// a helper killed by SIGSYS tried something the sandbox forbids.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "dsp/loudness/loudness_target.h"

#include "dsp/samples.h"

namespace zelmar {

// The canonical form the processor takes: a WAV with the plain 44-byte header and stereo
// 44,100 Hz samples, 16-bit integers (format 1) or 32-bit floats (format 3, 1.0 full scale).
constexpr int CANONICAL_RATE = 44100;
constexpr int64_t CANONICAL_HEADER_BYTES = 44;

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

// The tokens of SAMPLES in the helper's orders.
inline const char* sample_type_token(SampleType type) {
  return type == SampleType::int16 ? "int16" : "float";
}

constexpr const char* CODEC_HELPER_NAME = "zelmar2-codec";
// The same helper with FFmpeg's libraries, for MP4 inputs and M4A outputs: they take long to
// load, so the other formats' runs start the helper without them.
constexpr const char* CODEC_M4A_HELPER_NAME = "zelmar2-codec-m4a";
constexpr int CODEC_SOURCE_FD = 3;
constexpr int CODEC_OUTPUT_FD = 4;
constexpr int CODEC_REPORT_FD = 5;
constexpr int CODEC_WRITTEN_FD = 6;
constexpr const char* CODEC_WRITTEN_ORDER = "written";
constexpr int CODEC_TAGS_FD = 7;
constexpr const char* CODEC_TAGS_ORDER = "tags";
constexpr const char* CODEC_VERBOSE_ORDER = "verbose";
constexpr const char* CODEC_REPLAYGAIN_ORDER = "replaygain";
constexpr const char* CODEC_ALBUM_TAGS_ORDER = "album-tags";
constexpr const char* CODEC_LOUDNESS_ORDER = "loudness";
constexpr const char* CODEC_LOUDNESS_ANSWER = " lufs ";

// The MEASURE word of the encode order.
inline const char* measure_token(LoudnessMeasure measure) {
  switch (measure) {
    case LoudnessMeasure::figures:
      return "figures";
    case LoudnessMeasure::blocks:
      return "blocks";
    case LoudnessMeasure::blocks_only:
      return "blocks-only";
    case LoudnessMeasure::target:
      break;
  }
  return "-";
}

inline bool measure_from_token(const char* token, LoudnessMeasure& measure) {
  for (const LoudnessMeasure each : {LoudnessMeasure::target, LoudnessMeasure::figures,
                                     LoudnessMeasure::blocks, LoudnessMeasure::blocks_only}) {
    if (std::strcmp(token, measure_token(each)) == 0) {
      measure = each;
      return true;
    }
  }
  return false;
}

}  // namespace zelmar
