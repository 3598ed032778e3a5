// Reading a sound file's frames (16-bit or float, mono or stereo) for measurement, in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "report/report_input.h"

namespace zelmar::report {

// Receives `frame_count` interleaved frames (left, right, left, ...) of a region as floats, 1.0
// at full scale (a 16-bit sample s as s / 32768).
using FrameSink = std::function<void(const float* frames, size_t frame_count)>;

// Reads the region's frames in order and hands them to `sink` in pieces of at most 65,536
// frames; a file shorter than the region gives the frames it has. Returns false and sets `error`
// when the file cannot be opened or a read fails.
bool read_sound_frames(const SoundRegion& region, const FrameSink& sink, std::string& error);

}  // namespace zelmar::report
