/*
 * Computes the single-precision pi, 2 pi, angles and recurrence constants from which every
 * transform path builds its twiddles, so all paths start from the same bits.
 */
#include "dsp/fft/recurrence.h"

#include <cmath>

#include "dsp/precision.h"

namespace zelmar {

const TransformConstants& transform_constants() {
  static const TransformConstants constants = [] {
    // pi / 4 from atan2(1, 1), times 4 and 8, rounded to float.
    const double quarter_pi = std::atan2(1.0, 1.0);
    return TransformConstants{to_single(4.0 * quarter_pi), to_single(8.0 * quarter_pi)};
  }();
  return constants;
}

Recurrence recurrence_for(double theta) {
  // Uses -2 sin^2(theta / 2) for cos theta - 1.
  const double half_sine = std::sin(0.5 * theta);
  return Recurrence{to_single(-2.0 * half_sine * half_sine), to_single(std::sin(theta))};
}

double stage_angle(int span_floats, int forward) {
  const double two_pi = wide(transform_constants().two_pi);
  // A span of 2 floats gives an angle of +/- pi.
  return (forward != 0 ? two_pi : -two_pi) / span_floats;
}

double untangle_angle(int n, int forward) {
  const double pi = wide(transform_constants().pi);
  return forward != 0 ? pi / n : -pi / n;
}

}  // namespace zelmar
