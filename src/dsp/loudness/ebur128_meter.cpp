/*
 * Wraps a libebur128 meter. Both add overloads hand frames straight to the library and report only
 * whether it accepted them. Every loudness or peak query goes through one helper, which turns a
 * failed status or a non-finite value into NaN. The state pointer is owned by state_ and freed
 * through ebur128_destroy.
 */
#include "dsp/loudness/ebur128_meter.h"

#include <cmath>
#include <limits>

namespace zelmar {
namespace {

// The value a query of the library gives: NaN for a failure and for anything not finite.
template <class Query>
double given(Query query) {
  double value = 0.0;
  const int status = query(&value);
  // An infinite value, such as -HUGE_VAL when no block passes the gate, also becomes NaN, so
  // callers test for one case only.
  return status == EBUR128_SUCCESS && std::isfinite(value)
             ? value
             : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// ebur128_init gives null when it fails, which leaves ok() false; the methods below pass
// state_.get() on without checking it.
Ebur128Meter::Ebur128Meter(unsigned channels, unsigned long rate, int modes)
    : state_(ebur128_init(channels, rate, modes)) {}

bool Ebur128Meter::add(const float* frames, size_t count) {
  return ebur128_add_frames_float(state_.get(), frames, count) == EBUR128_SUCCESS;
}

bool Ebur128Meter::add(const int16_t* frames, size_t count) {
  return ebur128_add_frames_short(state_.get(), frames, count) == EBUR128_SUCCESS;
}

double Ebur128Meter::integrated() const {
  return given([&](double* value) { return ebur128_loudness_global(state_.get(), value); });
}

double Ebur128Meter::momentary() const {
  return given([&](double* value) { return ebur128_loudness_momentary(state_.get(), value); });
}

double Ebur128Meter::window(unsigned long ms) const {
  return given([&](double* value) { return ebur128_loudness_window(state_.get(), ms, value); });
}

double Ebur128Meter::range() const {
  return given([&](double* value) { return ebur128_loudness_range(state_.get(), value); });
}

double Ebur128Meter::sample_peak(unsigned channel) const {
  return given([&](double* value) { return ebur128_sample_peak(state_.get(), channel, value); });
}

std::string ebur128_version() {
  int major = 0;
  int minor = 0;
  int patch = 0;
  ebur128_get_version(&major, &minor, &patch);
  // Joined as major.minor.patch with no zero padding.
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace zelmar
