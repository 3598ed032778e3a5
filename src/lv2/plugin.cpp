// The LV2 plug-in zelmar2 (stereo and mono) on the library's real-time float stream. Everything
// is allocated in instantiate; run() allocates nothing, takes no lock and touches no file.
#include "lv2/plugin.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

namespace zelmar_lv2 {
namespace {

constexpr char kStereoUri[] = "urn:zelmar2:stereo";
constexpr char kMonoUri[] = "urn:zelmar2:mono";
constexpr char kCurveKeyUri[] = "urn:zelmar2:curve";
constexpr double kBypassFadeSeconds = 0.02;

// A host's feature by its URI (lv2file hands over features without one).
const void* find_feature(const LV2_Feature* const* features, const char* uri) {
  // Stops at a null list or at the null entry that ends it, and skips any entry whose URI is null.
  for (; features != nullptr && *features != nullptr; ++features) {
    const char* feature_uri = (*features)->URI;
    if (feature_uri != nullptr && std::strcmp(feature_uri, uri) == 0) return (*features)->data;
  }
  return nullptr;
}

float* new_floats(size_t count) { return static_cast<float*>(std::calloc(count, sizeof(float))); }

// Frees everything instantiate allocates; instantiate also calls it on its failure paths, before
// every member has been allocated.
void free_plugin(Plugin* p) {
  zelmar_float_stream_free(p->stream);
  zelmar_settings_free(p->settings);
  zelmar_settings_free(p->job_settings);
  std::free(p->limiter_arena);
  for (int c = 0; c < 2; ++c) {
    std::free(p->dry[c]);
    std::free(p->wet[c]);
    std::free(p->delayed[c]);
  }
  std::free(p->survey);
  std::free(p->job_curve);
  std::free(p->saved_curve);
  std::free(p->restored_curve);
  delete p;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(find_feature(features, LV2_URID__map)));
  // Without the URID map the curve's state key cannot be named. The negated range test also
  // rejects a NaN rate. The rate must be whole, since the stream takes it as an int.
  if (map == nullptr || !(rate >= ZELMAR_LOWEST_RATE && rate <= ZELMAR_HIGHEST_RATE) || rate != std::floor(rate)) {
    return nullptr;
  }
  auto* p = new (std::nothrow) Plugin;
  if (p == nullptr) return nullptr;
  p->channels = std::strcmp(descriptor->URI, kMonoUri) == 0 ? 1 : 2;
  p->rate = rate;
  p->map = map;
  // The worker is optional: without one, the curve is made inside run().
  p->schedule = static_cast<LV2_Worker_Schedule*>(
      const_cast<void*>(find_feature(features, LV2_WORKER__schedule)));
  p->chunk_type = map->map(map->handle, LV2_ATOM__Chunk);
  p->curve_key = map->map(map->handle, kCurveKeyUri);
  // NaN equals nothing, so the first apply_settings hands every connected, finite settings port to
  // the stream.
  for (float& value : p->applied) value = std::numeric_limits<float>::quiet_NaN();

  p->settings = zelmar_settings_new();
  p->job_settings = zelmar_settings_new();
  if (p->settings == nullptr || p->job_settings == nullptr) {
    free_plugin(p);
    return nullptr;
  }
  p->stream = zelmar_float_stream_new(p->settings, static_cast<int>(rate), p->channels,
                                      kPieceFrames, nullptr);
  // calloc's memory is aligned for any fundamental type, which covers the double alignment the
  // limiter needs.
  p->limiter_arena = std::calloc(1, peak_limiter_bytes(p->channels, rate));
  if (p->stream == nullptr || p->limiter_arena == nullptr) {
    free_plugin(p);
    return nullptr;
  }
  peak_limiter_init(p->limiter, p->channels, rate, p->limiter_arena);
  // The dry path is delayed by this same total, so a bypass crossfade mixes frames that line up in
  // time.
  p->latency = zelmar_float_stream_latency(p->stream) + p->limiter.latency;
  bool allocated = true;
  for (int c = 0; c < p->channels; ++c) {
    p->dry[c] = new_floats(kPieceFrames);
    p->wet[c] = new_floats(kPieceFrames);
    p->delayed[c] = new_floats(p->latency);
    allocated = allocated && p->dry[c] && p->wet[c] && p->delayed[c];
  }
  p->survey = new_floats(ZELMAR_SURVEY_LENGTH);
  p->job_curve = new_floats(ZELMAR_CURVE_LENGTH);
  p->saved_curve = new_floats(ZELMAR_CURVE_LENGTH);
  p->restored_curve = new_floats(ZELMAR_CURVE_LENGTH);
  if (!allocated || !p->survey || !p->job_curve || !p->saved_curve || !p->restored_curve) {
    free_plugin(p);
    return nullptr;
  }
  // The per-frame change of the mix: at 48000 Hz it is 1 / 960, so a full fade takes 960 frames,
  // 20 ms.
  p->mix_step = static_cast<float>(1.0 / (kBypassFadeSeconds * rate));
  return p;
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
  auto* p = static_cast<Plugin*>(handle);
  // Port order is controls, latency, reduction, inputs, outputs; for stereo the outputs are
  // kFirstAudioPort + 2 and + 3. Higher numbers are ignored.
  if (port < kLatencyPort) {
    p->controls[port] = static_cast<const float*>(data);
  } else if (port == kLatencyPort) {
    p->latency_port = static_cast<float*>(data);
  } else if (port == kReductionPort) {
    p->reduction_port = static_cast<float*>(data);
  } else if (port < kFirstAudioPort + static_cast<uint32_t>(p->channels)) {
    p->input[port - kFirstAudioPort] = static_cast<const float*>(data);
  } else if (port < kFirstAudioPort + 2 * static_cast<uint32_t>(p->channels)) {
    p->output[port - kFirstAudioPort - p->channels] = static_cast<float*>(data);
  }
}

float control(const Plugin& p, uint32_t port, float otherwise) {
  return p.controls[port] != nullptr ? *p.controls[port] : otherwise;
}

// Hands changed settings ports to the stream (from its next window on). Values out of a port's
// range are taken at its nearest end, and a value that is not a number is ignored.
void apply_settings(Plugin& p) {
  bool changed = false;
  for (int i = 0; i < kSettingCount; ++i) {
    const float* port = p.controls[kFirstSettingPort + i];
    if (port == nullptr || !std::isfinite(*port)) continue;
    const SettingPort& setting = kSettingPorts[i];
    const float value = std::fmin(std::fmax(*port, setting.lowest), setting.highest);
    // An unchanged value costs nothing, so this can run every cycle.
    if (value == p.applied[i]) continue;
    if (zelmar_settings_set(p.settings, setting.name, value) == ZELMAR_OK) changed = true;
    // This is recorded even when the stream refused the value, so the value is not sent again
    // until the port changes.
    p.applied[i] = value;
  }
  if (changed) zelmar_float_stream_set_settings(p.stream, p.settings);
}

// Follows the learn port: on starts the survey, off makes the curve, in the worker where the
// host has one (it takes milliseconds), else here. A change waits while the worker is busy.
void follow_learn_port(Plugin& p) {
  const bool wanted = control(p, kLearnPort, 0.0f) > 0.5f;
  // While a curve job runs, the change is neither taken nor dropped: `learning` keeps its old
  // value, so the next cycle looks again.
  if (wanted == p.learning || p.curve_job_busy) return;
  p.learning = wanted;
  if (wanted) {
    zelmar_float_stream_learn(p.stream, 1);
    return;
  }
  if (p.schedule == nullptr) {
    if (zelmar_float_stream_learn(p.stream, 0) == ZELMAR_OK &&
        zelmar_float_stream_curve(p.stream, p.job_curve) == ZELMAR_OK) {
      publish_saved_curve(p, p.job_curve);
    }
    return;
  }
  // Stopping hands over the survey to be made into a curve. With no window surveyed there is
  // nothing to make, and learning simply ends.
  if (zelmar_float_stream_stop_learning(p.stream, p.survey, &p.survey_windows) != ZELMAR_OK ||
      p.survey_windows < 1) {
    return;
  }
  // The job gets its own copy of the settings in force now; settings never applied (still NaN) are
  // left out.
  for (int i = 0; i < kSettingCount; ++i) {
    if (!std::isnan(p.applied[i])) zelmar_settings_set(p.job_settings, kSettingPorts[i].name, p.applied[i]);
  }
  const uint32_t job = 1;
  // The job counts as busy only if the host accepted it; otherwise learning has ended with no
  // curve.
  p.curve_job_busy = p.schedule->schedule_work(p.schedule->handle, sizeof job, &job) ==
                     LV2_WORKER_SUCCESS;
}

// Not-a-number and infinite samples become silence before anything sees them.
void clean_input(Plugin& p, size_t offset, size_t frames) {
  for (int c = 0; c < p.channels; ++c) {
    const float* in = p.input[c] + offset;
    float* dry = p.dry[c];
    for (size_t i = 0; i < frames; ++i) dry[i] = std::isfinite(in[i]) ? in[i] : 0.0f;
  }
}

// Writes the processed piece, or the dry sound delayed as much, or a crossfade between them.
void write_output(Plugin& p, size_t offset, size_t frames, float target) {
  for (size_t i = 0; i < frames; ++i) {
    // The mix moves one step per frame toward the target and is clamped to it, so it lands on
    // exactly 0 or 1 and the plain branches below take over.
    if (p.mix < target) p.mix = std::fmin(p.mix + p.mix_step, target);
    if (p.mix > target) p.mix = std::fmax(p.mix - p.mix_step, target);
    for (int c = 0; c < p.channels; ++c) {
      float* ring = p.delayed[c];
      // The oldest dry frame is read before the new one overwrites it. A ring `latency` long
      // delays the dry sound by exactly `latency` frames.
      const float dry = ring[p.delayed_position];
      ring[p.delayed_position] = p.dry[c][i];
      const float wet = p.wet[c][i];
      p.output[c][offset + i] = p.mix == 1.0f ? wet : p.mix == 0.0f ? dry : dry + (wet - dry) * p.mix;
    }
    if (++p.delayed_position == p.latency) p.delayed_position = 0;
  }
}

// Starts from silence. The settings ports connected by now are taken before the reset, so that
// the stream's first window has them.
void activate(LV2_Handle handle) {
  auto* p = static_cast<Plugin*>(handle);
  apply_settings(*p);
  zelmar_float_stream_reset(p->stream);
  peak_limiter_reset(p->limiter);
  // Otherwise old dry frames still in the delay ring would come out after the reset.
  for (int c = 0; c < p->channels; ++c) std::memset(p->delayed[c], 0, p->latency * sizeof(float));
  p->delayed_position = 0;
  // Tells run() to set the mix straight to the target.
  p->fresh = true;
}

void run(LV2_Handle handle, uint32_t sample_count) {
  auto* p = static_cast<Plugin*>(handle);
  if (p->latency_port != nullptr) *p->latency_port = static_cast<float>(p->latency);
  take_restored_curve(*p);
  apply_settings(*p);
  const float target = control(*p, kEnabledPort, 1.0f) > 0.5f ? 1.0f : 0.0f;
  if (p->fresh) {
    // The first cycle after activation starts where `enabled` says, without a fade.
    p->mix = target;
    p->fresh = false;
  }
  follow_learn_port(*p);
  const bool limiting = control(*p, kCeilingPort, 0.0f) > 0.5f;
  const float true_peak = control(*p, kTruePeakPort, -1.0f);
  // The true-peak port, in dB, is clamped to -9 to 0 and made linear: -1 dB gives about 0.891. Off
  // or not finite gives 0, so the limiter only delays and the latency stays the same.
  const float ceiling = limiting && std::isfinite(true_peak)
                            ? static_cast<float>(std::pow(10.0, std::fmin(std::fmax(true_peak, -9.0f), 0.0f) / 20.0))
                            : 0.0f;
  for (size_t done = 0; done < sample_count;) {
    // Pieces are at most kPieceFrames long, the length of the dry and wet buffers.
    const size_t frames = sample_count - done < kPieceFrames ? sample_count - done : kPieceFrames;
    clean_input(*p, done, frames);
    zelmar_float_stream_process(p->stream, p->dry, p->wet, frames);
    peak_limiter_process(p->limiter, p->wet, frames, ceiling);
    write_output(*p, done, frames, target);
    done += frames;
  }
  if (p->reduction_port != nullptr) {
    const float lowest = peak_limiter_take_lowest_gain(p->limiter);
    *p->reduction_port = lowest < 1.0f ? static_cast<float>(-20.0 * std::log10(lowest)) : 0.0f;
  }
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { free_plugin(static_cast<Plugin*>(handle)); }

const void* extension_data(const char* uri) {
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return state_interface();
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return worker_interface();
  return nullptr;
}

// Both descriptors share every function; instantiate tells them apart by URI.
const LV2_Descriptor kDescriptors[] = {
    {kStereoUri, instantiate, connect_port, activate, run, deactivate, cleanup, extension_data},
    {kMonoUri, instantiate, connect_port, activate, run, deactivate, cleanup, extension_data},
};

}  // namespace
}  // namespace zelmar_lv2

// Index 0 is stereo and 1 is mono; any other index returns null, which ends the host's listing.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < 2 ? &zelmar_lv2::kDescriptors[index] : nullptr;
}
