#include "settings/loudness_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/status_codes.h"

namespace zelmar {
namespace {

constexpr const char* kLoudnessOption = "--loudness";
constexpr const char* kTruePeakOption = "--true-peak";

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

int refuse(const char* line_format, const char* text = "") {
  std::fprintf(stderr, line_format, text);
  std::fputc('\n', stderr);
  return EXIT_USAGE;
}

int read_loudness(const char* text, LoudnessTarget& target, bool& named_ceiling) {
  for (const NamedTarget& named : kNamedTargets) {
    if (std::strcmp(text, named.name) == 0) {
      target.loudness_lufs = named.lufs;
      target.ceiling_dbtp = named.ceiling_dbtp;
      named_ceiling = true;
      return EXIT_OK;
    }
  }
  double value = 0.0;
  if (!parse_level(text, value)) {
    return refuse("--loudness '%s' is neither a number of LUFS nor one of streaming, podcast, "
                  "broadcast", text);
  }
  if (value < kLowestLoudnessTarget || value > kHighestLoudnessTarget) {
    return refuse("--loudness %s is outside -70 to -5 LUFS", text);
  }
  target.loudness_lufs = value;
  return EXIT_OK;
}

int read_ceiling(const char* text, LoudnessTarget& target) {
  double value = 0.0;
  if (!parse_level(text, value)) return refuse("--true-peak '%s' is not a number of dBTP", text);
  if (value < kLowestPeakCeiling || value > kHighestPeakCeiling) {
    return refuse("--true-peak %s is outside -9 to 0 dBTP", text);
  }
  target.ceiling_dbtp = value;
  return EXIT_OK;
}

}  // namespace

int take_loudness_options(int argc, const char* const* argv, std::vector<const char*>& rest,
                          LoudnessTarget& target) {
  rest.clear();
  target = LoudnessTarget{};
  LoudnessTarget found;
  bool named_ceiling = false;
  double named_ceiling_dbtp = 0.0;
  for (int i = 0; i < argc; ++i) {
    const bool loudness = i > 0 && std::strcmp(argv[i], kLoudnessOption) == 0;
    const bool ceiling = i > 0 && std::strcmp(argv[i], kTruePeakOption) == 0;
    if (!loudness && !ceiling) {
      rest.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) {
      return refuse(loudness ? "--loudness needs a target: LUFS (-70 to -5), streaming, podcast "
                               "or broadcast"
                             : "--true-peak needs a ceiling in dBTP (-9 to 0)");
    }
    const char* value = argv[++i];
    if (loudness) {
      if (found.has_loudness) return refuse("--loudness is given twice");
      found.has_loudness = true;
      LoudnessTarget read;
      if (read_loudness(value, read, named_ceiling) != EXIT_OK) return EXIT_USAGE;
      found.loudness_lufs = read.loudness_lufs;
      named_ceiling_dbtp = read.ceiling_dbtp;
    } else {
      if (found.has_ceiling) return refuse("--true-peak is given twice");
      found.has_ceiling = true;
      if (read_ceiling(value, found) != EXIT_OK) return EXIT_USAGE;
    }
  }
  if (found.has_loudness && !found.has_ceiling) {
    found.has_ceiling = true;
    found.ceiling_dbtp = named_ceiling ? named_ceiling_dbtp : kDefaultPeakCeiling;
  }
  target = found;
  return EXIT_OK;
}

}  // namespace zelmar
