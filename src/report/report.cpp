/*
 * Measures the sounds a report compares and formats the numbers it prints. measure_sounds lists
 * the input, the optional before-stage sound and the output in column order, and feeds each from
 * one pass of its reader into a loudness meter and a spectrum meter of its own, on one thread or
 * several. Whichever way it runs, the error it gives is that of the earliest failed sound in
 * column order. The other functions pick the report's format from the path and turn a
 * LoudnessResult into text.
 */
#include "report/report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/ordered_workers.h"
#include "report/sound_file.h"
#include "report/spectrum.h"

namespace zelmar::report {
namespace {

// Only the text is lowercased, and only A to Z, so `ending` must already be lowercase: "mix.HTML"
// matches ".html".
bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - ending.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a')
                                                    : tail[i];
    if (c != ending[i]) return false;
  }
  return true;
}

bool measure_sound(const SoundRegion& region, LoudnessResult& loudness,
                   std::vector<FrequencyPoint>& spectrum, std::string& error) {
  LoudnessMeter loudness_meter(region.sample_rate, static_cast<unsigned>(region.channels));
  SpectrumMeter spectrum_meter(region.sample_rate, region.channels);
  // Checked before reading because the library can fail while the meter is being set up.
  if (!loudness_meter.ok()) {
    error = "the loudness library could not measure '" + region.path + "'";
    return false;
  }
  std::string read_error;
  const bool read = read_sound_frames(
      region,
      [&](const float* frames, size_t count) {
        loudness_meter.add(frames, count);
        spectrum_meter.add(frames, count);
      },
      read_error);
  if (!read) {
    error = "'" + region.path + "' could not be read: " + read_error;
    return false;
  }
  // A failed add inside the reader's callback marks the meter failed, so a read that succeeded can
  // still end without measurements.
  if (!loudness_meter.ok()) {
    error = "the loudness library could not measure '" + region.path + "'";
    return false;
  }
  loudness = loudness_meter.result();
  spectrum = spectrum_meter.result();
  return true;
}

}  // namespace

std::optional<ReportFormat> report_format_for(std::string_view path) {
  if (ends_with_ignoring_case(path, ".html")) return ReportFormat::html;
  if (ends_with_ignoring_case(path, ".json")) return ReportFormat::json;
  return std::nullopt;
}

bool measure_sounds(const ReportInput& input, ReportMeasurements& measurements,
                    std::string& error, int threads) {
  struct Measurement {
    const SoundRegion* region;
    LoudnessResult* loudness;
    std::vector<FrequencyPoint>* spectrum;
  };
  // In the order of the report's columns, the order in which one thread measures them.
  std::vector<Measurement> sounds = {
      {&input.input_sound, &measurements.input_loudness, &measurements.input_spectrum}};
  if (input.has_before_stage_sound) {
    sounds.push_back({&input.before_stage_sound, &measurements.before_stage_loudness,
                      &measurements.before_stage_spectrum});
  }
  sounds.push_back(
      {&input.output_sound, &measurements.output_loudness, &measurements.output_spectrum});
  std::vector<std::string> errors(sounds.size());
  std::vector<char> measured(sounds.size(), 0);
  const auto measure = [&](size_t i) {
    measured[i] = measure_sound(*sounds[i].region, *sounds[i].loudness, *sounds[i].spectrum,
                                errors[i]);
  };
  // One thread stops at the first failure; the sounds after it stay marked unmeasured.
  if (threads <= 1) {
    for (size_t i = 0; i < sounds.size(); ++i) {
      measure(i);
      if (!measured[i]) break;
    }
  } else {
    // Each measurement has meters and a reader of its own; the true peak's oversampling makes
    // each about as much work as the others.
    zelmar::run_on_threads(static_cast<int>(sounds.size()),
                           [&](int index) { measure(static_cast<size_t>(index)); });
  }
  // The error the one-thread order would have met first.
  for (size_t i = 0; i < sounds.size(); ++i) {
    // The lowest failed index gives the same error whether one thread stopped there or several
    // threads measured every sound.
    if (!measured[i]) {
      error = errors[i];
      return false;
    }
  }
  return true;
}

PlaybackNormalization playback_normalization(const LoudnessResult& loudness, double target_lufs) {
  // Example: target -14 LUFS, integrated -20 LUFS gives a gain of +6 dB, and a true peak of -1
  // dBTP becomes +5 dBTP. An integrated loudness of NaN makes the gain and the peak NaN.
  const double gain = target_lufs - loudness.integrated_lufs;
  return {target_lufs, gain, loudness.true_peak_dbtp + gain};
}

std::string format_number(double value, int decimals, bool signed_form, bool typographic) {
  if (!std::isfinite(value)) return "no measurement";
  char digits[64];
  // Only the magnitude is formatted, so that the sign can be chosen below: the typographic minus
  // or a plain hyphen.
  std::snprintf(digits, sizeof digits, "%.*f", decimals, std::fabs(value));
  // A value that rounds to zero gets no minus sign: "-0.0" says nothing a plain "0.0" does not.
  const bool negative = value < 0 && std::strtod(digits, nullptr) != 0.0;
  std::string sign;
  if (negative) {
    sign = typographic ? "\xE2\x88\x92" : "-";
  } else if (signed_form) {
    sign = "+";
  }
  return sign + digits;
}

std::string loudness_line(std::string_view label, const LoudnessResult& loudness) {
  std::string line = "loudness ";
  line += label;
  // Labels shorter than four characters are padded so the values line up: "in" gets three spaces,
  // and "output" gets one.
  line.append(label.size() < 4 ? 4 - label.size() + 1 : 1, ' ');
  const auto part = [&](double value, const char* unit, const char* what, const char* missing) {
    // A finite value reads like "-23.0 LUFS integrated", and a missing one reads like "no
    // integrated loudness".
    return std::isfinite(value) ? format_number(value, 1) + " " + unit + " " + what
                                : std::string("no ") + missing;
  };
  line += part(loudness.integrated_lufs, "LUFS", "integrated", "integrated loudness") + ", " +
          part(loudness.range_lu, "LU", "range", "loudness range") + ", " +
          part(loudness.true_peak_dbtp, "dBTP", "true peak", "true peak");
  return line;
}

}  // namespace zelmar::report
