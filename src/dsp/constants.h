// The fixed sizes and levels of the processing, shared by every module.
#pragma once

namespace zelmar {

// Analysis window length in stereo frames and length N of every real transform. The window
// advances by half of it, a half block (8192 frames = 16384 samples = 32768 bytes), per block.
constexpr int BLOCK_FRAMES = 16384;
// A half block in stereo frames, and in samples of both channels interleaved: the unit of every
// read, write and cross-fade of the block loop.
constexpr int HALF_BLOCK_FRAMES = BLOCK_FRAMES / 2;
constexpr int HALF_BLOCK_SAMPLES = 2 * HALF_BLOCK_FRAMES;
// Complex points n of the real transform of N = BLOCK_FRAMES values (real_fft(data, n, ...)).
constexpr int TRANSFORM_POINTS = BLOCK_FRAMES / 2;
// Bytes in one half block: the unit of every read and write of the block loop and the survey.
constexpr int HALF_BLOCK_BYTES = 2 * HALF_BLOCK_SAMPLES;
// Sample rate of the sound the processor works on; files at other rates are converted to it first.
constexpr float SAMPLE_RATE = 44100.0f;
// Largest magnitude the limiter lets through (1.0 is full scale).
constexpr float LIMIT_CEILING = 0.999f;

}  // namespace zelmar
