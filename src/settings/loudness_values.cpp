#include "settings/loudness_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zelmar {
namespace {

// Named targets and where their figures come from (README: loudness).
struct NamedTarget {
  const char* name;
  double lufs;
  double ceiling_dbtp;
};
constexpr NamedTarget kNamedTargets[] = {
    {"streaming", -14.0, -1.0},  // the common normalisation level of music streaming services
    {"podcast", -16.0, -1.0},    // spoken word and podcast platforms
    {"broadcast", -23.0, -1.0},  // EBU R 128 for television and radio
};

// A whole finite decimal number, nothing after it.
bool parse_level(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(value);
}

// The target's ceiling until one is given: the named target's or the default.
void propose_ceiling(LoudnessTarget& target, double ceiling_dbtp) {
  if (!target.has_ceiling) target.ceiling_dbtp = ceiling_dbtp;
}

}  // namespace

bool read_loudness_value(const char* text, LoudnessTarget& target, std::string& error) {
  for (const NamedTarget& named : kNamedTargets) {
    if (std::strcmp(text, named.name) == 0) {
      target.has_loudness = true;
      target.loudness_lufs = named.lufs;
      propose_ceiling(target, named.ceiling_dbtp);
      return true;
    }
  }
  double value = 0.0;
  if (!parse_level(text, value)) {
    error = std::string("--loudness '") + text +
            "' is neither a number of LUFS nor one of streaming, podcast, broadcast";
    return false;
  }
  if (value < kLowestLoudnessTarget || value > kHighestLoudnessTarget) {
    error = std::string("--loudness ") + text + " is outside -70 to -5 LUFS";
    return false;
  }
  target.has_loudness = true;
  target.loudness_lufs = value;
  propose_ceiling(target, kDefaultPeakCeiling);
  return true;
}

bool read_ceiling_value(const char* text, LoudnessTarget& target, std::string& error) {
  double value = 0.0;
  if (!parse_level(text, value)) {
    error = std::string("--true-peak '") + text + "' is not a number of dBTP";
    return false;
  }
  if (value < kLowestPeakCeiling || value > kHighestPeakCeiling) {
    error = std::string("--true-peak ") + text + " is outside -9 to 0 dBTP";
    return false;
  }
  target.has_ceiling = true;
  target.ceiling_dbtp = value;
  return true;
}

void complete_loudness_target(LoudnessTarget& target) {
  if (target.has_loudness) target.has_ceiling = true;
}

}  // namespace zelmar
