#pragma once
// The code levels whose kernel is not the very function a test's expected result comes from:
// comparing that function with itself would pass whatever it did.

#include <vector>

#include "simd/dispatch.h"
#include "simd/kernels.h"

template <typename Function>
std::vector<zelmar::SimdLevel> levels_of_their_own(Function zelmar::Kernels::*entry,
                                                    Function expected_from) {
  std::vector<zelmar::SimdLevel> levels;
  for (const zelmar::SimdLevel level : zelmar::simd_levels_available()) {
    if (zelmar::kernels_for(level).*entry != expected_from) levels.push_back(level);
  }
  return levels;
}
