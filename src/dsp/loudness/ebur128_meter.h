// libebur128 behind one small class, the one place that calls the library: the loudness stage and
// its block meter (in the codec helper) and the report's meter measure through it.
#pragma once

#include <ebur128.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zelmar {

class Ebur128Meter {
 public:
  // A meter of `channels` interleaved channels at `rate` Hz that measures what `modes` asks for
  // (the library's EBUR128_MODE_* flags, or'ed). ok() is false when the library could not set it
  // up.
  Ebur128Meter(unsigned channels, unsigned long rate, int modes);

  bool ok() const { return state_ != nullptr; }

  // Adds `count` interleaved frames, float (1.0 full scale) or 16-bit. False when the library
  // refuses them.
  bool add(const float* frames, size_t count);
  bool add(const int16_t* frames, size_t count);

  // The loudness of everything added (integrated, LUFS), of the last 400 ms (momentary, LUFS), of
  // the last `ms` milliseconds (LUFS), and the loudness range (LU). NaN where the library gives no
  // finite value (-HUGE_VAL: nothing above the gate) or fails.
  double integrated() const;
  double momentary() const;
  double window(unsigned long ms) const;
  double range() const;

  // The highest sample of `channel` so far (linear, 1.0 full scale); NaN when the library fails.
  double sample_peak(unsigned channel) const;

 private:
  struct Destroy {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
  };
  std::unique_ptr<ebur128_state, Destroy> state_;
};

// The library's version, e.g. "1.2.6".
std::string ebur128_version();

}  // namespace zelmar
