// The block processor of every code level (per-run plan, fused passes, vector kernels) against the
// readable step functions: every level must give the same bits on loud, quiet, silent and
// NaN-producing material and settings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "settings/simple_mode.h"
#include "dsp/block/dynamics.h"
#include "dsp/block/plan.h"
#include "dsp/block/process_block.h"
#include "dsp/block/shaping.h"
#include "dsp/eq_survey/survey.h"
#include "dsp/settings.h"
#include "dsp/state.h"
#include "simd/dispatch.h"
#include "simd/kernels.h"
#include "test_data.h"

namespace {

using namespace zelmar;

constexpr int kN = BLOCK_FRAMES;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct SettingsCase {
  const char* name;
  BlockSettings settings;
};

std::vector<SettingsCase> settings_cases() {
  std::vector<SettingsCase> cases;
  auto add = [&](const char* name, auto change) {
    BlockSettings s = default_settings();
    change(s);
    cases.push_back({name, s});
  };
  add("defaults", [](BlockSettings&) {});
  add("linear attack", [](BlockSettings& s) { s.attack_curve = false; });
  add("auto equalizer", [](BlockSettings& s) {
    s.auto_eq = 25;
    s.eq_linearity = 150.0f;
    s.hi_thresh = s.lo_thresh = 1.6f;  // the preset's thresholds: the envelopes rest at 1
    s.hi_gain = s.lo_gain = 0.5f;
    s.lo_stereo = 1.0f;
  });
  add("weighted curve", [](BlockSettings& s) { s.weighted_curve = true; });
  add("weighted curve and equalizer", [](BlockSettings& s) {
    s.weighted_curve = true;
    s.auto_eq = 1;
  });
  add("thresholds 0", [](BlockSettings& s) { s.hi_thresh = s.lo_thresh = 0.0f; });
  add("attack 0", [](BlockSettings& s) { s.hi_attack = s.lo_attack = 0.0f; });
  add("linear attack 0", [](BlockSettings& s) {
    s.hi_attack = s.lo_attack = 0.0f;
    s.attack_curve = false;
  });
  add("release 0 and negative", [](BlockSettings& s) {
    s.hi_release = 0.0f;
    s.lo_release = -3.0f;
  });
  add("negative attack", [](BlockSettings& s) { s.hi_attack = s.lo_attack = -0.5f; });
  add("eq_linearity huge", [](BlockSettings& s) { s.eq_linearity = 1e30f; });
  add("eq_linearity tiny", [](BlockSettings& s) { s.eq_linearity = 1e-3f; });
  add("eq_linearity 0", [](BlockSettings& s) { s.eq_linearity = 0.0f; });
  add("NaN release and attack", [](BlockSettings& s) {
    s.hi_release = kNaN;
    s.lo_attack = kNaN;
  });
  add("NaN threshold and gain", [](BlockSettings& s) {
    s.hi_thresh = kNaN;
    s.lo_gain = kNaN;
  });
  add("loud gains hit the limiter", [](BlockSettings& s) {
    s.hi_thresh = s.lo_thresh = 1.0f;
    s.hi_gain = s.lo_gain = 40.0f;
  });
  add("mono bass, split 100", [](BlockSettings& s) {
    s.lo_stereo = 0.0f;
    s.split_freq = 100;
    s.split_slope = 1.0f;
  });
  return cases;
}

struct Signal {
  const char* name;
  int16_t (*sample)(int index, std::mt19937& random);
};

const Signal kSignals[] = {
    {"loud", [](int i, std::mt19937& r) {
       return static_cast<int16_t>(20000.0 * std::sin(i * 0.0031) +
                                   std::uniform_int_distribution<int>(-12000, 12000)(r));
     }},
    {"full scale", [](int i, std::mt19937&) {
       return static_cast<int16_t>((i / 7) % 2 == 0 ? 32767 : -32768);
     }},
    {"quiet", [](int, std::mt19937& r) {
       return static_cast<int16_t>(std::uniform_int_distribution<int>(-3, 3)(r));
     }},
    {"silent", [](int, std::mt19937&) { return int16_t{0}; }},
    // Short loud bursts in silence: the gains come to rest and leave it again at places that
    // do not line up with the frame loops' chunks, the limiters busy around them.
    {"bursts", [](int i, std::mt19937& r) {
       if (i % 12000 >= 300) return int16_t{0};
       return static_cast<int16_t>(30000.0 * std::sin(i * 0.05) +
                                   std::uniform_int_distribution<int>(-2000, 2000)(r));
     }},
};

const SampleType kSampleTypes[] = {SampleType::int16, SampleType::float32};

const char* sample_type_name(SampleType type) {
  return type == SampleType::int16 ? "16-bit" : "float";
}

// The next half block of the signal in the state's window. Float samples are the 16-bit ones
// scaled up by a little more than full scale and moved off the 16-bit grid.
void fill_half_block(ProcessorState& state, const Signal& signal, int block, std::mt19937& random) {
  if (state.sample_type == SampleType::float32) {
    float* window = state.float_window.data();
    std::memmove(window, window + kN, sizeof(float) * kN);
    for (int i = 0; i < kN; ++i) {
      const int16_t sample = signal.sample(block * kN + i, random);
      window[kN + i] = (sample + 0.37f * static_cast<float>(std::sin(i * 0.01))) / 30000.0f;
    }
    return;
  }
  std::memmove(state.input_window.data(), state.input_window.data() + kN, sizeof(int16_t) * kN);
  for (int i = 0; i < kN; ++i) {
    state.input_window[kN + i] = signal.sample(block * kN + i, random);
  }
}

// First position where two float arrays differ in their bits (any NaN matching any NaN, see
// NanMatch), or count when none does.
size_t first_mismatch(const float* a, const float* b, size_t count) {
  const BitMismatches m = compare_bits(a, b, count, NanMatch::any_nan);
  return m.count == 0 ? count : m.first;
}

// Every buffer and gain that process_block writes, bit for bit; "" when all agree.
std::string first_difference(const ProcessorState& a, const ProcessorState& b) {
  if (a.output_block != b.output_block) return "output_block";
  if (a.float_output.size() != b.float_output.size() ||
      first_mismatch(a.float_output.data(), b.float_output.data(), a.float_output.size()) <
          a.float_output.size()) {
    return "float_output";
  }
  const std::pair<const char*, const RunVector<float>*> arrays[] = {
      {"work_left", &a.work_left}, {"work_right", &a.work_right},
      {"low_left", &a.low_left},   {"low_right", &a.low_right}};
  const RunVector<float>* others[] = {&b.work_left, &b.work_right, &b.low_left, &b.low_right};
  for (int k = 0; k < 4; ++k) {
    const size_t at = first_mismatch(arrays[k].second->data(), others[k]->data(), kN);
    if (at < kN) return std::string(arrays[k].first) + " at " + std::to_string(at);
  }
  const float gains_a[] = {a.gain_hi_left, a.gain_hi_right, a.gain_lo_left,
                           a.gain_lo_right, a.limit_gain_left, a.limit_gain_right};
  const float gains_b[] = {b.gain_hi_left, b.gain_hi_right, b.gain_lo_left,
                           b.gain_lo_right, b.limit_gain_left, b.limit_gain_right};
  const size_t at = first_mismatch(gains_a, gains_b, 6);
  if (at < 6) return "gain " + std::to_string(at);
  return "";
}

// Every level's split of the stereo frames in `window` at `scale` against the double product
// rounded once (any NaN matching any NaN).
template <class Sample>
void expect_every_level_splits_exactly(const std::vector<Sample>& window, float scale) {
  const int frames = static_cast<int>(window.size() / 2);
  std::vector<float> expected_left(frames), expected_right(frames);
  for (int i = 0; i < frames; ++i) {
    expected_left[i] = static_cast<float>(window[2 * i] * static_cast<double>(scale));
    expected_right[i] = static_cast<float>(window[2 * i + 1] * static_cast<double>(scale));
  }
  for (SimdLevel level : simd_levels_available()) {
    const Kernels& kernels = kernels_for(level);
    std::vector<float> left(frames), right(frames);
    if constexpr (sample_type_of<Sample>() == SampleType::int16) {
      kernels.split_channels(window.data(), scale, frames, left.data(), right.data());
    } else {
      kernels.split_float_channels(window.data(), scale, frames, left.data(), right.data());
    }
    for (const auto& [actual, expected] : {std::pair{&left, &expected_left},
                                           std::pair{&right, &expected_right}}) {
      EXPECT_EQ(compare_bits(actual->data(), expected->data(), frames, NanMatch::any_nan).count,
                0u)
          << simd_level_name(level) << ", scale " << scale;
    }
  }
}

// Every 16-bit sample value, with the block processor's and the survey's scales.
TEST(BlockPaths, SplitChannelsOfEverySampleValueMatchesTheRoundedDoubleProduct) {
  constexpr int kValues = 65536;
  std::vector<int16_t> window(2 * kValues);
  for (int i = 0; i < kValues; ++i) {
    window[2 * i] = static_cast<int16_t>(i - 32768);
    window[2 * i + 1] = static_cast<int16_t>(32767 - i);
  }
  for (const float scale : {kSampleScale, SURVEY_SAMPLE_SCALE}) {
    expect_every_level_splits_exactly(window, scale);
  }
}

// Float samples, full scale and beyond, tiny, off any grid and not finite, with the float path's
// scales.
TEST(BlockPaths, SplitFloatChannelsMatchesTheRoundedDoubleProduct) {
  constexpr int kValues = 4096;
  std::vector<float> window(2 * kValues);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> any(-4.0f, 4.0f);
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, 3e38f, kInf, kNaN};
  for (int i = 0; i < 2 * kValues; ++i) {
    window[i] = i % 5 == 0 ? specials[(i / 5) % 8] : any(random) * std::ldexp(1.0f, -(i % 40));
  }
  for (const float scale : {kFloatSampleScale, SURVEY_FLOAT_SCALE}) {
    expect_every_level_splits_exactly(window, scale);
  }
}

// The deepest envelope gains of two records, bit for bit; "" when they agree.
std::string record_difference(const WindowDeepestGains& a, const WindowDeepestGains& b) {
  if (first_mismatch(a.first_half, b.first_half, 4) < 4) return "deepest gains, first half";
  if (first_mismatch(a.second_half, b.second_half, 4) < 4) return "deepest gains, second half";
  return "";
}

// The step functions run without a record and every level with one: recording changes nothing,
// and every level records what the reference level records; for 16-bit and float samples alike.
TEST(BlockPaths, EveryLevelMatchesTheStepFunctionsBitForBit) {
  for (const SampleType type : kSampleTypes) {
    for (const SettingsCase& c : settings_cases()) {
      for (const Signal& signal : kSignals) {
        WindowDeepestGains reference_records[3];
        for (SimdLevel level : simd_levels_available()) {
          ProcessorState by_steps;
          init_processor_state(by_steps, type);
          // A level curve with zero and negative entries, as a survey of real input may leave.
          for (int i = 0; i < kN; i += 2) by_steps.eq_curve[i] = static_cast<float>(i % 97) - 3.0f;
          ProcessorState fast = by_steps;
          prepare_block_plan(fast, c.settings);
          std::mt19937 random_steps(11);
          std::mt19937 random_fast(11);
          for (int block = 0; block < 3; ++block) {
            fill_half_block(by_steps, signal, block, random_steps);
            fill_half_block(fast, signal, block, random_fast);
            process_block_by_steps(by_steps, c.settings);
            WindowDeepestGains recorded;
            process_block_with(kernels_for(level), fast, c.settings, &recorded);
            ASSERT_EQ(first_difference(fast, by_steps), "")
                << sample_type_name(type) << ", " << c.name << ", " << signal.name << ", level "
                << simd_level_name(level) << ", block " << block;
            if (level == SimdLevel::reference) reference_records[block] = recorded;
            ASSERT_EQ(record_difference(recorded, reference_records[block]), "")
                << sample_type_name(type) << ", " << c.name << ", " << signal.name << ", level "
                << simd_level_name(level) << ", block " << block;
          }
        }
      }
  }
  }
}

// Band values that drive every branch of the envelopes and limiters, including the NaN target of
// a threshold of 0 with a sample of 0, infinities, and gains that start away from their rest.
TEST(BlockPaths, FrameLoopOnExtremeBandValuesMatchesTheStepFunctions) {
  const float specials[] = {0.0f, -0.0f, kNaN, kInf, -kInf, 1e-40f, 0.02f, -0.5f, 3.0f, 1e30f};
  const float start_gains[] = {0.1f, 1.0f, 0.0f, 1.5f, kNaN};
  for (const SampleType type : kSampleTypes) {
    for (const SettingsCase& c : settings_cases()) {
      for (float start : start_gains) {
        for (SimdLevel level : simd_levels_available()) {
          const Kernels& kernels = kernels_for(level);
          if (kernels.run_frame_loop == nullptr) continue;  // the reference level has no parts
          ProcessorState plain;
          init_processor_state(plain, type);
          std::mt19937 random(3);
          std::uniform_int_distribution<int> pick(0, 19);
          for (auto* band :
               {&plain.work_left, &plain.work_right, &plain.low_left, &plain.low_right}) {
            for (int j = 0; j < kN; ++j) {
              const int p = pick(random);
              // Stretches of zeros keep the gains at rest, so the shortcuts get their turn too.
              (*band)[j] = (j / 512) % 3 == 0 ? 0.0f : p < 10 ? specials[p] : (p - 14) * 0.01f;
            }
          }
          plain.gain_hi_left = plain.gain_lo_right = start;
          plain.limit_gain_left = start;
          ProcessorState fast = plain;
          const EnvelopeCoefficients coefficients = envelope_coefficients(c.settings);
          WindowDeepestGains plain_record;
          WindowDeepestGains fast_record;
          run_frame_loop(plain, c.settings, coefficients, &plain_record);
          kernels.run_frame_loop(fast, c.settings, coefficients, &fast_record);
          ASSERT_EQ(first_difference(fast, plain), "")
              << sample_type_name(type) << ", " << c.name << ", start gain " << start
              << ", level " << simd_level_name(level);
          ASSERT_EQ(record_difference(fast_record, plain_record), "")
              << sample_type_name(type) << ", " << c.name << ", start gain " << start
              << ", level " << simd_level_name(level);
        }
      }
  }
  }
}

}  // namespace
