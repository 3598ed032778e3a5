// The library's C interface (include/zelmar/zelmar.h): argument checks, and every call's C++
// exceptions caught here, at the boundary.
#include "zelmar/zelmar.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/loudness_values.h"
#include "settings/numbers.h"
#include "settings/settings_words.h"
#include "settings/summary.h"
#include "common/status_codes.h"
#include "dsp/precision.h"
#include "dsp/eq_survey/survey.h"
#include "dsp/state.h"
#include "engine/run_threads.h"
#include "codec/codec_protocol.h"
#include "lib/file_call.h"
#include "lib/float_path.h"
#include "lib/float_stream.h"
#include "lib/memory_run.h"
#include "lib/stream.h"
#include "report/loudness.h"
#include "simd/kernels.h"

// Everything a call needs from its settings: the block step's settings and the summary's extras,
// filled together by zelmar_settings_new and zelmar_settings_from_words, and the loudness target
// and the three fields below it, which only zelmar_settings_set changes and which keep their
// initial values until then.
struct zelmar_settings {
  zelmar::BlockSettings block;
  zelmar::SummaryExtras extras;
  zelmar::LoudnessTarget loudness;
  int threads = 1;  // 0: the cores the process may run on
  bool every_frame = false;  // int16 buffers and files processed whole (--every-frame)
  bool replaygain = false;   // file processing writes the output's loudness tags (--replaygain)
};

// The C handle owns its Stream outright; the Stream constructor can throw std::bad_alloc, which
// zelmar_stream_new catches through guarded, so a handle exists only when construction succeeded.
struct zelmar_stream {
  zelmar_stream(const zelmar::BlockSettings& settings, const float* curve)
      : stream(settings, curve) {}
  zelmar::lib::Stream stream;
};

// Built once from the block settings, rate, channel count and largest call; later changes reach it
// only through zelmar_float_stream_set_settings, zelmar_float_stream_set_curve and the learning
// calls.
struct zelmar_float_stream {
  zelmar_float_stream(const zelmar::BlockSettings& settings, int rate, int channels,
                      size_t max_frames)
      : stream(settings, rate, channels, max_frames) {}
  zelmar::lib::FloatStream stream;
};

namespace {

using zelmar::BlockSettings;

// The curve and survey calls copy ZELMAR_CURVE_LENGTH or ZELMAR_SURVEY_LENGTH floats straight to
// and from the state's BLOCK_FRAMES-long curve, so these lengths must match.
static_assert(ZELMAR_CURVE_LENGTH == zelmar::BLOCK_FRAMES, "the curve's length is the window's");
static_assert(ZELMAR_SURVEY_LENGTH == zelmar::BLOCK_FRAMES, "the survey's sums are a curve's");
// The int16 calls hand the caller's short buffers on to code that takes int16_t samples.
static_assert(sizeof(short) == sizeof(int16_t), "16-bit samples are shorts");
static_assert(std::string_view(ZELMAR_VERSION) == ZELMAR_PROJECT_VERSION,
              "the header's version is the project's (CMakeLists.txt)");

// The getters of loudness and true_peak return this when no value was set, so a caller tells
// "unset" with isnan.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Runs `work`, turning an exception that would cross the interface into a status code.
template <typename Work>
int guarded(Work work) {
  // Work must return an int status. Arguments are checked by the callers before this, so only
  // failures inside the work come back as ZELMAR_ERROR_NO_MEMORY (std::bad_alloc) or
  // ZELMAR_ERROR_INTERNAL (anything else).
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return ZELMAR_ERROR_NO_MEMORY;
  } catch (...) {
    return ZELMAR_ERROR_INTERNAL;
  }
}

// Stops at the first NaN or infinity; a count of 0 gives true.
bool finite_samples(const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) return false;
  }
  return true;
}

// The upper bound keeps frames * channels * sizeof(float) within size_t for one or two channels,
// so the callers' sample counts and finite_samples' scan cannot wrap.
bool valid_shape(size_t frames, int channels, int rate) {
  return frames > 0 && (channels == 1 || channels == 2) && rate >= ZELMAR_LOWEST_RATE &&
         rate <= ZELMAR_HIGHEST_RATE && frames <= SIZE_MAX / 2 / sizeof(float);
}

// A field of zelmar_settings_set and zelmar_settings_get.
struct Field {
  // Matched exactly, case included, by find_field.
  const char* name;
  // The two bounds are inclusive and checked only by zelmar_settings_set; the getter returns
  // whatever the member holds.
  double lowest;
  double highest;
  void (*set)(zelmar_settings& s, double value);
  double (*get)(const zelmar_settings& s);
};

// The float fields take this as their range, so only the separate single-precision check in
// zelmar_settings_set limits them.
constexpr double kAny = std::numeric_limits<double>::max();

// The setter narrows to float and the getter widens back, so a value reads back rounded to single
// precision: set 0.1 and get returns about 0.10000000149.
#define ZELMAR_FLOAT_FIELD(label, member)                                             \
  Field {                                                                             \
    label, -kAny, kAny, [](zelmar_settings& s, double v) {                            \
      s.block.member = static_cast<float>(v);                                         \
    },                                                                                \
        [](const zelmar_settings& s) { return static_cast<double>(s.block.member); } \
  }

// Searched front to back by find_field, which returns the first name that matches, so each name
// must appear once.
const Field kFields[] = {
    {"split_frequency", -1e6, 1e6,
     [](zelmar_settings& s, double v) {
       // Truncated from single precision, as the command line does it.
       s.extras.split_setting = static_cast<float>(v);
       // The block gets the truncated integer of the float-rounded value, while the getter returns
       // the float: 1500.7 sets split_freq to 1500 and reads back as about 1500.7.
       s.block.split_freq = zelmar::saturating_truncate(zelmar::wide(s.extras.split_setting));
     },
     [](const zelmar_settings& s) { return static_cast<double>(s.extras.split_setting); }},
    {"split_slope", -1e6, 1e6,
     [](zelmar_settings& s, double v) {
       s.block.split_slope = static_cast<float>(v);
       // The summary's percentage is the float slope times 100, truncated: 0.5 gives 50, and 0.999
       // (about 0.99900001 as a float) gives 99.
       s.extras.steepness_percent =
           zelmar::saturating_truncate(zelmar::wide(s.block.split_slope) * 100.0);
     },
     [](const zelmar_settings& s) { return static_cast<double>(s.block.split_slope); }},
    ZELMAR_FLOAT_FIELD("threshold_high", hi_thresh),
    ZELMAR_FLOAT_FIELD("threshold_low", lo_thresh),
    ZELMAR_FLOAT_FIELD("attack_high", hi_attack),
    ZELMAR_FLOAT_FIELD("attack_low", lo_attack),
    ZELMAR_FLOAT_FIELD("release_high", hi_release),
    ZELMAR_FLOAT_FIELD("release_low", lo_release),
    ZELMAR_FLOAT_FIELD("gain_high", hi_gain),
    ZELMAR_FLOAT_FIELD("gain_low", lo_gain),
    ZELMAR_FLOAT_FIELD("bass_width", lo_stereo),
    {"auto_eq", 0, 100, [](zelmar_settings& s, double v) { s.block.auto_eq = static_cast<int32_t>(v); },
     [](const zelmar_settings& s) { return static_cast<double>(s.block.auto_eq); }},
    {"attack_curve", 0, 1, [](zelmar_settings& s, double v) { s.block.attack_curve = v != 0.0; },
     [](const zelmar_settings& s) { return s.block.attack_curve ? 1.0 : 0.0; }},
    {"weighted_curve", 0, 1, [](zelmar_settings& s, double v) { s.block.weighted_curve = v != 0.0; },
     [](const zelmar_settings& s) { return s.block.weighted_curve ? 1.0 : 0.0; }},
    ZELMAR_FLOAT_FIELD("linearity", eq_linearity),
    {"loudness", zelmar::kLowestLoudnessTarget, zelmar::kHighestLoudnessTarget,
     [](zelmar_settings& s, double v) {
       // Setting any value turns the target on; nothing in this table turns it back off.
       s.loudness.has_loudness = true;
       s.loudness.loudness_lufs = v;
     },
     [](const zelmar_settings& s) { return s.loudness.has_loudness ? s.loudness.loudness_lufs : kNoValue; }},
    {"true_peak", zelmar::kLowestPeakCeiling, zelmar::kHighestPeakCeiling,
     [](zelmar_settings& s, double v) {
       // As with loudness, the ceiling stays on once set; loudness_stage fills in a default
       // ceiling only while this flag is false.
       s.loudness.has_ceiling = true;
       s.loudness.ceiling_dbtp = v;
     },
     [](const zelmar_settings& s) { return s.loudness.has_ceiling ? s.loudness.ceiling_dbtp : kNoValue; }},
    {"threads", 0, zelmar::kMostThreads,
     [](zelmar_settings& s, double v) { s.threads = static_cast<int>(v); },
     [](const zelmar_settings& s) { return static_cast<double>(s.threads); }},
    {"every_frame", 0, 1, [](zelmar_settings& s, double v) { s.every_frame = v != 0.0; },
     [](const zelmar_settings& s) { return s.every_frame ? 1.0 : 0.0; }},
    {"replaygain", 0, 1, [](zelmar_settings& s, double v) { s.replaygain = v != 0.0; },
     [](const zelmar_settings& s) { return s.replaygain ? 1.0 : 0.0; }},
};

#undef ZELMAR_FLOAT_FIELD

// The threads one call uses.
int call_threads(const zelmar_settings& settings) {
  // The setting's 0 ("the cores the process may run on") and other counts are resolved by
  // run_thread_count.
  return zelmar::run_thread_count(settings.threads);
}

// Returns null for an unknown name; the callers have already refused a null name.
const Field* find_field(const char* name) {
  for (const Field& field : kFields) {
    if (std::strcmp(field.name, name) == 0) return &field;
  }
  return nullptr;
}

// The folder the companion programs are looked for in when they are not beside the calling
// program: the library's own folder in a build tree, else the installed programs' folder, found
// from the library's (bin/ beside lib/).
std::string companion_folder() {
  // dladdr on a function of this library yields the file the library was loaded from, so the
  // folder follows the library wherever it lives.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&zelmar_version), &info) == 0 || info.dli_fname == nullptr) {
    // With no path known, the empty string is returned.
    return "";
  }
  const std::string library = info.dli_fname;
  // Keeps the trailing slash; with no slash at all, rfind's npos plus one wraps to 0 and the
  // folder is empty.
  const std::string folder = library.substr(0, library.rfind('/') + 1);
  // A build tree is told apart by the codec helper being executable right beside the library.
  if (access((folder + zelmar::CODEC_HELPER_NAME).c_str(), X_OK) == 0) return folder;
  return folder + ZELMAR_PROGRAMS_FROM_LIBRARY;
}

// The loudness stage the settings ask for, as the program's options give it (a target brings its
// default ceiling).
zelmar::LoudnessTarget loudness_stage(const zelmar_settings& settings) {
  // A copy, so the caller's settings stay as set; the default ceiling is put in only where no
  // ceiling was set, before complete_loudness_target runs.
  zelmar::LoudnessTarget target = settings.loudness;
  if (!target.has_ceiling) target.ceiling_dbtp = zelmar::kDefaultPeakCeiling;
  zelmar::complete_loudness_target(target);
  return target;
}

// Copies the meter's five figures one for one into the caller's struct.
void fill_loudness(const zelmar::report::LoudnessResult& r, zelmar_loudness* result) {
  result->integrated_lufs = r.integrated_lufs;
  result->range_lu = r.range_lu;
  result->true_peak_dbtp = r.true_peak_dbtp;
  result->sample_peak_dbfs = r.sample_peak_dbfs;
  result->max_short_term_lufs = r.max_short_term_lufs;
}

// Shared by the float and int16 measuring calls; the meter's ok() is checked after it is built and
// again after the samples are added, and either failure is reported as ZELMAR_ERROR_NO_MEMORY.
template <typename Sample>
int measure(const Sample* input, size_t frames, int channels, int rate, zelmar_loudness* result) {
  if (input == nullptr || result == nullptr || !valid_shape(frames, channels, rate)) {
    return ZELMAR_ERROR_INVALID;
  }
  return guarded([&] {
    zelmar::report::LoudnessMeter meter(rate, static_cast<unsigned>(channels));
    if (!meter.ok()) return ZELMAR_ERROR_NO_MEMORY;
    meter.add(input, frames);
    if (!meter.ok()) return ZELMAR_ERROR_NO_MEMORY;
    fill_loudness(meter.result(), result);
    return ZELMAR_OK;
  });
}

}  // namespace

extern "C" {

const char* zelmar_version(void) { return ZELMAR_VERSION; }

// Each case returns a string literal, so the text lives for the whole program; a code not listed
// gives "unknown status".
const char* zelmar_status_text(int status) {
  switch (status) {
    case ZELMAR_OK: return "success";
    case ZELMAR_ERROR_INPUT: return "the input could not be opened, read or decoded";
    case ZELMAR_ERROR_OUTPUT: return "the output could not be opened or cannot hold the sound";
    case ZELMAR_ERROR_WRITE: return "a write failed, or the settings were refused";
    case ZELMAR_ERROR_NO_MEMORY: return "not enough memory, or an internal failure";
    case ZELMAR_ERROR_INVALID: return "invalid argument";
    case ZELMAR_ERROR_UNKNOWN_NAME: return "unknown settings field";
    case ZELMAR_ERROR_TOO_SMALL: return "buffer too small";
    default: return "unknown status";
  }
}

zelmar_settings* zelmar_settings_new(void) {
  try {
    // If the allocation or the reading throws, the catch below returns null. An empty word list
    // gives block and extras the values read_settings_words starts from; its text is not kept.
    zelmar_settings* settings = new zelmar_settings;
    std::string ignored;
    zelmar::read_settings_words({}, settings->block, settings->extras, ignored);
    return settings;
  } catch (...) {
    return nullptr;
  }
}

// Deleting null does nothing, so null is accepted.
void zelmar_settings_free(zelmar_settings* settings) { delete settings; }

int zelmar_settings_from_words(zelmar_settings* settings, const char* const* words, int count) {
  // Every word pointer is checked before any is read, so a null word among them refuses the whole
  // call.
  if (settings == nullptr || count < 0 || (words == nullptr && count > 0)) {
    return ZELMAR_ERROR_INVALID;
  }
  for (int i = 0; i < count; ++i) {
    if (words[i] == nullptr) return ZELMAR_ERROR_INVALID;
  }
  return guarded([&] {
    // Read into locals and copied over only on success, so refused words leave the settings as
    // they were. Only block and extras are replaced; the loudness target, threads, every_frame and
    // replaygain keep their values.
    BlockSettings block;
    zelmar::SummaryExtras extras;
    std::string console;
    const int read = zelmar::read_settings_words(std::vector<std::string>(words, words + count),
                                                 block, extras, console);
    // The reader's text for the console is dropped; the caller gets only the status.
    if (read != zelmar::EXIT_OK) return ZELMAR_ERROR_SETTINGS;
    settings->block = block;
    settings->extras = extras;
    return ZELMAR_OK;
  });
}

int zelmar_settings_set(zelmar_settings* settings, const char* name, double value) {
  // The checks run in this order: null and non-finite values, then the name (an unknown name gives
  // ZELMAR_ERROR_UNKNOWN_NAME whatever the value), then the field's range.
  if (settings == nullptr || name == nullptr || !std::isfinite(value)) return ZELMAR_ERROR_INVALID;
  const Field* field = find_field(name);
  if (field == nullptr) return ZELMAR_ERROR_UNKNOWN_NAME;
  if (value < field->lowest || value > field->highest) return ZELMAR_ERROR_INVALID;
  // Float fields hold what single precision can.
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return ZELMAR_ERROR_INVALID;
  }
  // Linearity takes any other single-precision value but refuses exactly 0.
  if (std::strcmp(name, "linearity") == 0 && value == 0.0) return ZELMAR_ERROR_INVALID;
  field->set(*settings, value);
  return ZELMAR_OK;
}

// Value is written only when the name is found.
int zelmar_settings_get(const zelmar_settings* settings, const char* name, double* value) {
  if (settings == nullptr || name == nullptr || value == nullptr) return ZELMAR_ERROR_INVALID;
  const Field* field = find_field(name);
  if (field == nullptr) return ZELMAR_ERROR_UNKNOWN_NAME;
  *value = field->get(*settings);
  return ZELMAR_OK;
}

int zelmar_settings_summary(const zelmar_settings* settings, char* text, size_t capacity,
                            size_t* length) {
  // Text may be null only together with a capacity of 0, which lets a caller first ask for the
  // length alone.
  if (settings == nullptr || (text == nullptr && capacity > 0)) return ZELMAR_ERROR_INVALID;
  return guarded([&] {
    const std::string summary = zelmar::settings_summary_text(settings->block, settings->extras);
    // Length is filled even when the buffer is too small, so a caller can allocate length + 1 and
    // call again.
    if (length != nullptr) *length = summary.size();
    // Room for the terminator is needed: a 40-character summary needs a capacity of 41.
    if (capacity < summary.size() + 1) return ZELMAR_ERROR_TOO_SMALL;
    std::memcpy(text, summary.c_str(), summary.size() + 1);
    return ZELMAR_OK;
  });
}

int zelmar_process_int16(const zelmar_settings* settings, const short* input, size_t frames,
                         short* output) {
  // Frames are stereo frames, two shorts each, so the limit keeps 2 * frames samples of 2 bytes (4
  // * frames bytes) within size_t.
  if (settings == nullptr || input == nullptr || output == nullptr || frames == 0 ||
      frames > SIZE_MAX / 4) {
    return ZELMAR_ERROR_INVALID;
  }
  return guarded([&] {
    // With every_frame on, the whole buffer goes to run_every_frame_on_memory; otherwise
    // run_on_memory runs it with only the thread count set in its options.
    if (settings->every_frame) {
      return zelmar::lib::run_every_frame_on_memory(settings->block, input, 2 * frames, output,
                                                    call_threads(*settings));
    }
    zelmar::RunOptions options;
    options.threads = call_threads(*settings);
    return zelmar::lib::run_on_memory(settings->block, input, 2 * frames, output, options);
  });
}

int zelmar_process_float(const zelmar_settings* settings, const float* input, size_t frames,
                         int channels, int rate, float* output) {
  // Every input sample is scanned for NaN or infinity before any processing, so such input is
  // refused without any output written.
  if (settings == nullptr || input == nullptr || output == nullptr ||
      !valid_shape(frames, channels, rate) ||
      !finite_samples(input, frames * static_cast<size_t>(channels))) {
    return ZELMAR_ERROR_INVALID;
  }
  return guarded([&] {
    return zelmar::lib::process_float_audio(settings->block, loudness_stage(*settings),
                                            call_threads(*settings), input, frames, channels, rate,
                                            output);
  });
}

int zelmar_process_file(const zelmar_settings* settings, const char* input_path,
                        const char* output_path, const char* report_path, char* message,
                        size_t message_capacity) {
  // Cleared first, so the message reads as an empty string even when the arguments are refused
  // below.
  if (message != nullptr && message_capacity > 0) message[0] = '\0';
  // Empty names and "-" are refused, so this call works only on named files; report_path is passed
  // on as given, null included.
  if (settings == nullptr || input_path == nullptr || output_path == nullptr ||
      *input_path == '\0' || *output_path == '\0' || std::strcmp(input_path, "-") == 0 ||
      std::strcmp(output_path, "-") == 0 || (message == nullptr && message_capacity > 0)) {
    return ZELMAR_ERROR_INVALID;
  }
  return guarded([&] {
    zelmar::lib::FileRun run;
    run.settings = settings->block;
    run.extras = settings->extras;
    run.loudness = loudness_stage(*settings);
    run.report_path = report_path;
    run.threads = call_threads(*settings);
    run.every_frame = settings->every_frame;
    run.replaygain = settings->replaygain;
    // Recomputed on every call from where the library was loaded.
    run.helper_folder = companion_folder();
    const zelmar::lib::FileRunResult result =
        zelmar::lib::process_file(run, {input_path, output_path});
    if (message != nullptr && message_capacity > 0) {
      // Truncated to capacity - 1 characters plus the terminator: a 100-character reason with a
      // capacity of 32 gives its first 31 characters.
      const size_t n = std::min(result.reason.size(), message_capacity - 1);
      std::memcpy(message, result.reason.data(), n);
      message[n] = '\0';
    }
    return result.status;
  });
}

int zelmar_survey_int16(const zelmar_settings* settings, const short* input, size_t frames,
                        float* curve) {
  // Surveying is refused unless the settings ask for the equalizer (auto_eq of 1 or more).
  if (settings == nullptr || input == nullptr || curve == nullptr || frames == 0 ||
      frames > SIZE_MAX / 4 || settings->block.auto_eq < 1) {
    return ZELMAR_ERROR_INVALID;
  }
  return guarded([&] {
    // A fresh state for each call, so surveys never carry over from one call to the next.
    zelmar::ProcessorState state;
    zelmar::init_processor_state(state);
    if (!zelmar::lib::survey_samples(state, settings->block, input, 2 * frames,
                                     call_threads(*settings))) {
      return ZELMAR_ERROR_NO_MEMORY;
    }
    // The survey's result is read from the state's curve, BLOCK_FRAMES floats, as the
    // static_assert above makes sure.
    std::memcpy(curve, state.eq_curve.data(), ZELMAR_CURVE_LENGTH * sizeof(float));
    return ZELMAR_OK;
  });
}

int zelmar_measure_float(const float* input, size_t frames, int channels, int rate,
                         zelmar_loudness* result) {
  // Samples are scanned only when pointer and shape are valid, so a null input or a bad shape
  // reaches measure's own checks and is never read.
  if (input != nullptr && valid_shape(frames, channels, rate) &&
      !finite_samples(input, frames * static_cast<size_t>(channels))) {
    return ZELMAR_ERROR_INVALID;
  }
  return measure(input, frames, channels, rate, result);
}

int zelmar_measure_int16(const short* input, size_t frames, int channels, int rate,
                         zelmar_loudness* result) {
  // 16-bit samples cannot be NaN or infinite, so no scan is needed.
  return measure(input, frames, channels, rate, result);
}

zelmar_stream* zelmar_stream_new(const zelmar_settings* settings, const float* curve, int* status) {
  int ignored = ZELMAR_OK;
  // Status is optional: without it, the code goes into a local that nobody reads.
  int& result = status != nullptr ? *status : ignored;
  // A curve must be given exactly when the equalizer is on: auto_eq 0 with a curve, or auto_eq 1
  // or more without one, is refused.
  const bool wants_curve = settings != nullptr && settings->block.auto_eq >= 1;
  if (settings == nullptr || wants_curve != (curve != nullptr) ||
      (curve != nullptr && !finite_samples(curve, ZELMAR_CURVE_LENGTH))) {
    result = ZELMAR_ERROR_INVALID;
    return nullptr;
  }
  zelmar_stream* stream = nullptr;
  // If construction throws, stream stays null and result carries the status from guarded.
  result = guarded([&] {
    stream = new zelmar_stream(settings->block, curve);
    return ZELMAR_OK;
  });
  return stream;
}

void zelmar_stream_free(zelmar_stream* stream) { delete stream; }

// Latency is the same for every stream, BLOCK_FRAMES - 1 frames, so the handle is not read and
// null is accepted.
size_t zelmar_stream_latency(const zelmar_stream* /*stream*/) {
  return zelmar::lib::kStreamLatencyFrames;
}

int zelmar_stream_process(zelmar_stream* stream, const short* input, short* output,
                          size_t frames) {
  // After finish, the stream takes no more input.
  if (stream == nullptr || stream->stream.finished()) return ZELMAR_ERROR_INVALID;
  // A call with zero frames succeeds before the buffer pointers are checked, so null buffers are
  // allowed then.
  if (frames == 0) return ZELMAR_OK;
  if (input == nullptr || output == nullptr || frames > SIZE_MAX / 4) return ZELMAR_ERROR_INVALID;
  return guarded([&] {
    stream->stream.process(input, output, frames);
    return ZELMAR_OK;
  });
}

int zelmar_stream_finish(zelmar_stream* stream, short* output) {
  // Output must hold kStreamLatencyFrames stereo frames; finishing works once, after which
  // finished() is true.
  if (stream == nullptr || output == nullptr || stream->stream.finished()) {
    return ZELMAR_ERROR_INVALID;
  }
  return guarded([&] {
    stream->stream.finish(output);
    return ZELMAR_OK;
  });
}

zelmar_float_stream* zelmar_float_stream_new(const zelmar_settings* settings, int rate,
                                             int channels, size_t max_frames, int* status) {
  int ignored = ZELMAR_OK;
  int& result = status != nullptr ? *status : ignored;
  // Max_frames is checked with the same shape rules as a buffer, so it also bounds the frames of
  // every later process call.
  if (settings == nullptr || max_frames == 0 || !valid_shape(max_frames, channels, rate)) {
    result = ZELMAR_ERROR_INVALID;
    return nullptr;
  }
  zelmar_float_stream* stream = nullptr;
  result = guarded([&] {
    stream = new zelmar_float_stream(settings->block, rate, channels, max_frames);
    return ZELMAR_OK;
  });
  return stream;
}

void zelmar_float_stream_free(zelmar_float_stream* stream) { delete stream; }

size_t zelmar_float_stream_latency(const zelmar_float_stream* stream) {
  // A null handle gives 0.
  return stream != nullptr ? stream->stream.latency() : 0;
}

int zelmar_float_stream_process(zelmar_float_stream* stream, const float* const* input,
                                float* const* output, size_t frames) {
  // Frames above the count the stream was built for are refused before anything else is looked at.
  if (stream == nullptr || frames > stream->stream.max_frames()) return ZELMAR_ERROR_INVALID;
  if (frames == 0) return ZELMAR_OK;
  if (input == nullptr || output == nullptr) return ZELMAR_ERROR_INVALID;
  // Input and output are planar: one pointer per channel, each checked here before processing.
  const int channels = stream->stream.channels();
  for (int c = 0; c < channels; ++c) {
    if (input[c] == nullptr || output[c] == nullptr) return ZELMAR_ERROR_INVALID;
  }
  stream->stream.process(input, output, frames);
  return ZELMAR_OK;
}

int zelmar_float_stream_set_settings(zelmar_float_stream* stream,
                                     const zelmar_settings* settings) {
  if (stream == nullptr || settings == nullptr) return ZELMAR_ERROR_INVALID;
  // Only the block settings reach the stream; the loudness target, threads and the flags in
  // settings are not used.
  stream->stream.set_settings(settings->block);
  return ZELMAR_OK;
}

int zelmar_float_stream_learn(zelmar_float_stream* stream, int on) {
  // With on == 1, start_learning is called; with on == 0, learn_curve is called, and only while
  // learning is under way.
  if (stream == nullptr || (on != 0 && on != 1)) return ZELMAR_ERROR_INVALID;
  if (on == 1) {
    stream->stream.start_learning();
    return ZELMAR_OK;
  }
  if (!stream->stream.learning()) return ZELMAR_ERROR_INVALID;
  stream->stream.learn_curve();
  return ZELMAR_OK;
}

// Refused unless learning is under way; stop_learning gives the window count, then the survey is
// copied out, ZELMAR_SURVEY_LENGTH floats.
int zelmar_float_stream_stop_learning(zelmar_float_stream* stream, float* survey, int* windows) {
  if (stream == nullptr || survey == nullptr || windows == nullptr ||
      !stream->stream.learning()) {
    return ZELMAR_ERROR_INVALID;
  }
  *windows = stream->stream.stop_learning();
  std::memcpy(survey, stream->stream.survey(), ZELMAR_SURVEY_LENGTH * sizeof(float));
  return ZELMAR_OK;
}

int zelmar_curve_from_survey(const zelmar_settings* settings, const float* survey, int windows,
                             float* curve) {
  // At least one window and a finite survey are required before anything is copied.
  if (settings == nullptr || survey == nullptr || curve == nullptr || windows < 1 ||
      !finite_samples(survey, ZELMAR_SURVEY_LENGTH)) {
    return ZELMAR_ERROR_INVALID;
  }
  return guarded([&] {
    std::memcpy(curve, survey, ZELMAR_CURVE_LENGTH * sizeof(float));
    // Two windows or fewer leave the plain sums, as the program's survey does; more are made into
    // the curve by the fastest code, which takes memory of its own.
    if (windows <= 2) return ZELMAR_OK;
    // The strength is auto_eq minus one, never below 0: auto_eq 0 or 1 gives 0, and 50 gives 49.
    const int strength = std::max(settings->block.auto_eq, 1) - 1;
    return zelmar::prepare_eq_curve(zelmar::active_kernels(), curve, ZELMAR_CURVE_LENGTH, windows,
                                    strength)
               ? ZELMAR_OK
               : ZELMAR_ERROR_NO_MEMORY;
  });
}

int zelmar_float_stream_curve(const zelmar_float_stream* stream, float* curve) {
  // Refused while the stream has no curve to copy.
  if (stream == nullptr || curve == nullptr || !stream->stream.has_curve()) {
    return ZELMAR_ERROR_INVALID;
  }
  std::memcpy(curve, stream->stream.curve(), ZELMAR_CURVE_LENGTH * sizeof(float));
  return ZELMAR_OK;
}

int zelmar_float_stream_set_curve(zelmar_float_stream* stream, const float* curve) {
  // Non-finite curve values are refused before the stream's curve is touched.
  if (stream == nullptr || curve == nullptr || !finite_samples(curve, ZELMAR_CURVE_LENGTH)) {
    return ZELMAR_ERROR_INVALID;
  }
  stream->stream.set_curve(curve);
  return ZELMAR_OK;
}

void zelmar_float_stream_reset(zelmar_float_stream* stream) {
  // A null handle is ignored.
  if (stream != nullptr) stream->stream.reset();
}

}  // extern "C"
