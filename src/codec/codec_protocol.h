// How zelmar2 and its codec helper (zelmar2-codec, installed beside it) talk: the helper gets its
// files as open descriptors at fixed numbers, its orders as arguments, and answers with one line
// on a report descriptor and its exit code (0, or -1 / -2 / -3 as the program's exit codes).
//
//   zelmar2-codec decode NAME
//       reads the audio file on CODEC_SOURCE_FD, writes a canonical WAV to CODEC_OUTPUT_FD (a file,
//       or a pipe that the program reads as it comes) and reports "FRAMES RATE CHANNELS DEPTH"
//       of the input (see SoundShape in audio_convert.h)
//   zelmar2-codec encode NAME FORMAT FRAMES RATE CHANNELS DEPTH OFFSET SOURCE_FRAMES LUFS DBTP
//                [written]
//       encodes SOURCE_FRAMES canonical frames from byte OFFSET of CODEC_SOURCE_FD (a file, or a
//       pipe read once from where it stands) into FORMAT
//       (an output format token) on CODEC_OUTPUT_FD, through the loudness stage when LUFS (a
//       loudness target) or DBTP (a true-peak ceiling) is not "-", and reports what it wrote
//       ("FLAC, 48000 Hz, 1 channel, 24-bit"), followed with a loudness stage by a second line
//       of its figures. With "written", the sound as written also goes to CODEC_WRITTEN_FD (see
//       EncodeRequest::written_fd in audio_convert.h) and a last line "RATE CHANNELS" describes it
//
// NAME is the user's file name, for messages only. Every order runs in the sandbox (sandbox.h):
// a helper killed by SIGSYS tried something the sandbox forbids.
#pragma once

#include <cstdint>

namespace zelmar {

// The canonical form the processor takes: a WAV with the plain 44-byte header and 16-bit stereo
// 44,100 Hz samples.
constexpr int CANONICAL_RATE = 44100;
constexpr int64_t CANONICAL_HEADER_BYTES = 44;

constexpr const char* CODEC_HELPER_NAME = "zelmar2-codec";
constexpr int CODEC_SOURCE_FD = 3;
constexpr int CODEC_OUTPUT_FD = 4;
constexpr int CODEC_REPORT_FD = 5;
constexpr int CODEC_WRITTEN_FD = 6;
constexpr const char* CODEC_WRITTEN_ORDER = "written";

}  // namespace zelmar
