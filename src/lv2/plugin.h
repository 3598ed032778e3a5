// The LV2 plug-in's instance: its ports, the float stream it stands on (only the library's public
// C interface), the true-peak limiter after it, the dry sound delayed to match for bypass, and
// what the learned curve needs to travel between the audio thread, the worker and a session.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <zelmar/zelmar.h>

#include "lv2/peak_limiter.h"

namespace zelmar_lv2 {

// Port indices, the same in both plug-ins (share/lv2/control_ports.ttl.fragment); the audio
// ports follow: inputs, then outputs.
enum PortIndex : uint32_t {
  kEnabledPort = 0,
  kLearnPort = 1,
  kFirstSettingPort = 2,  // the settings of zelmar_settings_set, in kSettingPorts' order
  kCeilingPort = 17,
  kTruePeakPort = 18,
  kLatencyPort = 19,
  kReductionPort = 20,
  kFirstAudioPort = 21,
};

// A setting's port: the name zelmar_settings_set knows it by and the range the port declares.
struct SettingPort {
  const char* name;
  float lowest;
  float highest;
};

constexpr int kSettingCount = 15;
constexpr SettingPort kSettingPorts[kSettingCount] = {
    {"split_frequency", 0.0f, 100.0f}, {"split_slope", 0.0f, 1.0f},
    {"threshold_high", 0.00001f, 14.0f}, {"threshold_low", 0.00001f, 14.0f},
    {"attack_high", 0.1f, 1100.0f},      {"attack_low", 0.1f, 1100.0f},
    {"release_high", 0.1f, 2100.0f},     {"release_low", 0.1f, 2100.0f},
    {"gain_high", 0.0f, 10.0f},          {"gain_low", 0.0f, 10.0f},
    {"bass_width", 0.0f, 1.0f},          {"auto_eq", 0.0f, 100.0f},
    {"attack_curve", 0.0f, 1.0f},        {"weighted_curve", 0.0f, 1.0f},
    {"linearity", 10.0f, 1000.0f}};
static_assert(kFirstSettingPort + kSettingCount == kCeilingPort);

// The largest piece the stream is given: a host's longer cycle is cut into pieces.
constexpr size_t kPieceFrames = 1024;

// Where a curve restored from a session stands on its way to the audio thread.
enum RestoredCurve : int { kNoRestoredCurve, kRestoredCurveWriting, kRestoredCurveReady, kRestoredCurveTaken };

struct Plugin {
  int channels = 0;
  double rate = 0.0;

  const float* controls[kLatencyPort] = {};
  float* latency_port = nullptr;
  float* reduction_port = nullptr;
  const float* input[2] = {};
  float* output[2] = {};

  zelmar_settings* settings = nullptr;
  zelmar_float_stream* stream = nullptr;
  float applied[kSettingCount] = {};  // the values the stream has; NaN for none yet
  bool fresh = true;                  // activated and not run since
  size_t latency = 0;                 // the stream's and the limiter's, always both

  PeakLimiter limiter = {};
  void* limiter_arena = nullptr;
  float* dry[2] = {};      // a piece of the input, cleaned
  float* wet[2] = {};      // the same piece processed
  float* delayed[2] = {};  // the dry sound, `latency` frames long rings
  size_t delayed_position = 0;
  float mix = 1.0f;        // 1 processing, 0 bypassed, between while crossfading
  float mix_step = 0.0f;   // how far the mix moves in a frame

  // Learning. Off the audio thread (the host's worker) where the host has one.
  bool learning = false;
  LV2_Worker_Schedule* schedule = nullptr;
  bool curve_job_busy = false;  // the worker owns survey, job_settings and job_curve
  float* survey = nullptr;
  int survey_windows = 0;
  zelmar_settings* job_settings = nullptr;
  float* job_curve = nullptr;

  // The curve in use, for saving while the audio thread runs: written under an odd sequence.
  float* saved_curve = nullptr;
  std::atomic<uint32_t> saved_sequence{0};
  std::atomic<bool> has_saved_curve{false};

  // A curve restored from a session, waiting for the audio thread (RestoredCurve).
  float* restored_curve = nullptr;
  std::atomic<int> restored_state{kNoRestoredCurve};

  LV2_URID_Map* map = nullptr;
  LV2_URID chunk_type = 0;
  LV2_URID curve_key = 0;
};

// The curve in use becomes the one saved with a session (audio thread).
void publish_saved_curve(Plugin& plugin, const float* curve);

// Sets a restored curve waiting for the audio thread on the stream (audio thread).
void take_restored_curve(Plugin& plugin);

// The state and worker interfaces for extension_data.
const void* state_interface();
const void* worker_interface();

}  // namespace zelmar_lv2
