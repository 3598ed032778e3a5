// Reading a sound file's 16-bit stereo frames for measurement: where the sound lies in a WAV or
// headerless file, and the frames themselves in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "report/report_input.h"

namespace zelmar::report {

// The sound of the file at `path`: for a RIFF/WAVE file the payload of its "data" chunk (up to
// the file's end when the chunk claims more, or claims 0 or 0xFFFFFFFF bytes as streamed files
// do), otherwise the whole file; in both cases cut to whole frames of 4 bytes. The format chunk
// is not interpreted (every file is taken as 16-bit stereo at 44,100 Hz, as the processor takes
// it). Returns false and sets `error` (e.g. "No such file or directory") when the file cannot be
// opened or read.
bool find_sound_region(const std::string& path, SoundRegion& region, std::string& error);

// Receives `frame_count` interleaved frames (left, right, left, ...) of a region.
using FrameSink = std::function<void(const int16_t* frames, size_t frame_count)>;

// Reads the region's frames in order and hands them to `sink` in pieces of at most 65,536
// frames. Returns false and sets `error` when the file cannot be opened or a read fails or ends
// early.
bool read_sound_frames(const SoundRegion& region, const FrameSink& sink, std::string& error);

}  // namespace zelmar::report
