// The learned curve's ways in and out of the audio thread: saved with a session and restored
// (LV2 State, as an atom:Chunk that keeps every bit), and made by the host's worker.
#include <cstdlib>
#include <cstring>

#include <lv2/state/state.h>

#include "lv2/curve_chunk.h"
#include "lv2/plugin.h"

namespace zelmar_lv2 {
namespace {

constexpr size_t kCurveBytes = ZELMAR_CURVE_LENGTH * sizeof(float);

// Copies the saved curve as it stands between two of the audio thread's writes.
bool read_saved_curve(Plugin& p, float* curve) {
  if (!p.has_saved_curve.load(std::memory_order_acquire)) return false;
  for (;;) {
    const uint32_t before = p.saved_sequence.load(std::memory_order_acquire);
    if (before % 2 == 1) continue;
    std::memcpy(curve, p.saved_curve, kCurveBytes);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (p.saved_sequence.load(std::memory_order_relaxed) == before) return true;
  }
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t, const LV2_Feature* const*) {
  auto* p = static_cast<Plugin*>(handle);
  float* curve = static_cast<float*>(std::malloc(kCurveBytes));
  auto* chunk = static_cast<unsigned char*>(std::malloc(curve_chunk_bytes(ZELMAR_CURVE_LENGTH)));
  LV2_State_Status status = LV2_STATE_SUCCESS;
  if (curve == nullptr || chunk == nullptr) {
    status = LV2_STATE_ERR_NO_SPACE;
  } else {
    // A restored curve the audio thread has not taken yet is the one in use.
    bool have = false;
    if (p->restored_state.load(std::memory_order_acquire) == kRestoredCurveReady) {
      std::memcpy(curve, p->restored_curve, kCurveBytes);
      have = true;
    } else {
      have = read_saved_curve(*p, curve);
    }
    if (have) {
      write_curve_chunk(curve, ZELMAR_CURVE_LENGTH, chunk);
      status = store(state, p->curve_key, chunk, curve_chunk_bytes(ZELMAR_CURVE_LENGTH),
                     p->chunk_type, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }
  }
  std::free(curve);
  std::free(chunk);
  return status;
}

// Restores the curve; the audio thread sets it on the stream at its next cycle (this may run
// while it runs: state:threadSafeRestore). A state without a curve leaves the curve as it is.
LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
  auto* p = static_cast<Plugin*>(handle);
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  const void* value = retrieve(state, p->curve_key, &size, &type, &flags);
  if (value == nullptr) return LV2_STATE_SUCCESS;
  if (type != p->chunk_type) return LV2_STATE_ERR_BAD_TYPE;
  // Wait while the audio thread copies an earlier restored curve (microseconds).
  for (;;) {
    int expected = p->restored_state.load(std::memory_order_acquire);
    if (expected == kRestoredCurveTaken) continue;
    if (p->restored_state.compare_exchange_weak(expected, kRestoredCurveWriting)) break;
  }
  if (!read_curve_chunk(static_cast<const unsigned char*>(value), size, ZELMAR_CURVE_LENGTH,
                        p->restored_curve)) {
    p->restored_state.store(kNoRestoredCurve, std::memory_order_release);
    return LV2_STATE_ERR_BAD_TYPE;
  }
  p->restored_state.store(kRestoredCurveReady, std::memory_order_release);
  return LV2_STATE_SUCCESS;
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle response, uint32_t, const void*) {
  auto* p = static_cast<Plugin*>(handle);
  const int status = zelmar_curve_from_survey(p->job_settings, p->survey, p->survey_windows,
                                              p->job_curve);
  return respond(response, sizeof status, &status);
}

LV2_Worker_Status work_response(LV2_Handle handle, uint32_t size, const void* body) {
  auto* p = static_cast<Plugin*>(handle);
  int status = ZELMAR_ERROR_INTERNAL;
  if (size == sizeof status) std::memcpy(&status, body, sizeof status);
  if (status == ZELMAR_OK && zelmar_float_stream_set_curve(p->stream, p->job_curve) == ZELMAR_OK) {
    publish_saved_curve(*p, p->job_curve);
  }
  p->curve_job_busy = false;
  return LV2_WORKER_SUCCESS;
}

const LV2_State_Interface kStateInterface = {save, restore};
const LV2_Worker_Interface kWorkerInterface = {work, work_response, nullptr};

}  // namespace

void publish_saved_curve(Plugin& p, const float* curve) {
  p.saved_sequence.fetch_add(1, std::memory_order_acq_rel);
  std::memcpy(p.saved_curve, curve, kCurveBytes);
  p.saved_sequence.fetch_add(1, std::memory_order_release);
  p.has_saved_curve.store(true, std::memory_order_release);
}

void take_restored_curve(Plugin& p) {
  int expected = kRestoredCurveReady;
  if (!p.restored_state.compare_exchange_strong(expected, kRestoredCurveTaken)) return;
  if (zelmar_float_stream_set_curve(p.stream, p.restored_curve) == ZELMAR_OK) {
    publish_saved_curve(p, p.restored_curve);
  }
  p.restored_state.store(kNoRestoredCurve, std::memory_order_release);
}

const void* state_interface() { return &kStateInterface; }
const void* worker_interface() { return &kWorkerInterface; }

}  // namespace zelmar_lv2
