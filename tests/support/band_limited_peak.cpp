#include "band_limited_peak.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

namespace whole_program {
namespace {

using Complex = std::complex<double>;

// In-place radix-2 transform of a power-of-two length, e^(-2 pi i jk / n) forward; the inverse
// is left unscaled.
void transform(std::vector<Complex>& a, bool inverse) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  std::vector<Complex> roots(n / 2);
  for (size_t k = 0; k < n / 2; ++k) {
    roots[k] = std::polar(1.0, (inverse ? 2.0 : -2.0) * 3.14159265358979323846 *
                                   static_cast<double>(k) / static_cast<double>(n));
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const size_t stride = n / length;
    for (size_t start = 0; start < n; start += length) {
      for (size_t k = 0; k < length / 2; ++k) {
        const Complex u = a[start + k];
        const Complex v = a[start + k + length / 2] * roots[k * stride];
        a[start + k] = u + v;
        a[start + k + length / 2] = u - v;
      }
    }
  }
}

}  // namespace

double band_limited_peak(const std::vector<float>& interleaved, int channels, int oversampling) {
  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  // Room for the silence around the sound, so that the wave's ringing does not wrap round onto it.
  size_t n = 1;
  while (n < frames + 8192) n <<= 1;
  const size_t wide = n * static_cast<size_t>(oversampling);
  double peak = 0.0;
  for (int c = 0; c < channels; ++c) {
    std::vector<Complex> spectrum(n);
    for (size_t i = 0; i < frames; ++i) {
      spectrum[i] = interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    }
    transform(spectrum, false);
    // The same spectrum with zeros between its halves; the bin at half the rate is shared by both
    // sides of the wider one.
    std::vector<Complex> padded(wide);
    for (size_t k = 0; k < n / 2; ++k) padded[k] = spectrum[k];
    for (size_t k = n / 2 + 1; k < n; ++k) padded[wide - n + k] = spectrum[k];
    padded[n / 2] = spectrum[n / 2] * 0.5;
    padded[wide - n / 2] = spectrum[n / 2] * 0.5;
    transform(padded, true);
    for (const Complex& value : padded) {
      peak = std::max(peak, std::fabs(value.real()) / static_cast<double>(n));
    }
  }
  return peak;
}

}  // namespace whole_program
