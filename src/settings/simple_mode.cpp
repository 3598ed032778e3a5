/*
 * Turns the simple mode's 0..100 numbers into processing units and builds the default and preset
 * records. apply_simple_numbers sets only the split, the thresholds, the times and the gains.
 * Every other field keeps what the record held, so preset_settings applies the switches first and
 * then the numbers.
 */
#include "settings/simple_mode.h"

#include "settings/numbers.h"
#include "dsp/precision.h"

namespace zelmar {

void apply_preset_switches(BlockSettings& s) {
  s.split_slope = 0.5f;
  s.lo_stereo = 1.0f;
  s.auto_eq = 25;
  s.eq_linearity = 150.0f;
}

void apply_simple_numbers(const SimpleNumbers& numbers, BlockSettings& s) {
  s.split_freq = saturating_truncate(wide(numbers.split));
  s.hi_thresh = threshold_from_number(wide(numbers.hi_thresh));
  s.lo_thresh = threshold_from_number(wide(numbers.lo_thresh));
  s.hi_attack = simple_attack_from_number(wide(numbers.attack));
  // Simple mode has one attack and one release value, copied to both bands.
  s.lo_attack = s.hi_attack;
  s.hi_release = release_from_number(wide(numbers.release));
  s.lo_release = s.hi_release;
  s.hi_gain = simple_gain_from_number(wide(numbers.hi_gain));
  s.lo_gain = simple_gain_from_number(wide(numbers.lo_gain));
}

BlockSettings default_settings() {
  BlockSettings settings;
  // Fields that apply_simple_numbers does not set keep BlockSettings' own initial values.
  apply_simple_numbers(SimpleNumbers{}, settings);
  return settings;
}

BlockSettings preset_settings() {
  BlockSettings settings;
  apply_preset_switches(settings);
  apply_simple_numbers(PRESET_NUMBERS, settings);
  return settings;
}

}  // namespace zelmar
