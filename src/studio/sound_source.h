// The sound the studio works on: a file from the command line or an upload, read as the program
// reads it: a 16-bit stereo 44,100 Hz WAV or raw file as it is, anything else decoded by the
// sandboxed codec helper into the processing's stereo 44,100 Hz form (16-bit samples for a 16-bit
// stereo 44,100 Hz source, float samples for any other).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/samples.h"

namespace zelmar::studio {

// The most sound the studio holds in memory: two hours of 16-bit stereo at 44,100 Hz, one hour of
// float samples.
constexpr int64_t kMostSoundBytes = int64_t{2} * 3600 * 44100 * 4;

struct LoadedSound {
  std::string name;              // the name as the user knows the file (for the command line)
  std::string path;              // where the studio reads it
  // The sound, interleaved stereo at 44,100 Hz, in the samples the program processes it in: one of
  // the two vectors, as sample_type says (floats at 1.0 full scale).
  SampleType sample_type = SampleType::int16;
  std::vector<int16_t> int16_samples;
  std::vector<float> float_samples;
  bool exact_path = false;       // taken as it is (no decoding), as the program takes it
  std::string format;            // "WAV", "FLAC", "MP3"... or "raw" for headerless data
  std::string description;       // e.g. "FLAC, 48000 Hz, 1 channel, 24-bit"
  std::string extension;         // the output extension that keeps the input's format, e.g. "flac"

  int64_t frames() const {
    return static_cast<int64_t>(
        (sample_type == SampleType::int16 ? int16_samples.size() : float_samples.size()) / 2);
  }
};

// Reads the file at `path` (`name` is what messages and the command line call it) into `sound`.
// False, with `error` set to one line for the page, when the program could not read it either
// (missing, not a regular file, a format that cannot be read, damaged or cut short, a name that
// promises a format its bytes are not; the codec helper's own line goes to standard error), or
// when it holds no sound or more than kMostSoundBytes of samples.
bool load_sound(const std::string& path, const std::string& name, LoadedSound& sound,
                std::string& error);

}  // namespace zelmar::studio
