/*
 * Holds the studio's one open sound and everything derived from it, and answers the server's calls
 * mostly under one mutex. open swaps in a new sound and clears the excerpt, EQ curves, measured
 * figures and rendering. render chooses or keeps an excerpt, measures the original once per
 * excerpt, processes it, and builds the JSON with charts and the command line. excerpt_sound then
 * serves both sides of that rendering by its id. Exports go through export_, whose status is also
 * read without the mutex. render_id_ rises with every open and render, so requests for older
 * renderings fail.
 */
#include "studio/studio_session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codec/codec_protocol.h"
#include "common/status_codes.h"
#include "lib/memory_run.h"
#include "lib/record_series.h"
#include "report/report_charts.h"
#include "studio/json_writer.h"

namespace zelmar::studio {
namespace {

// Points of the waveform's outline on the page.
constexpr int64_t kOutlinePoints = 1200;

// The output formats the page offers, by their tokens.
constexpr const char* kFormats[] = {"wav", "flac", "mp3", "ogg", "opus", "m4a", "aiff",
                                    "caf", "w64", "rf64", "au", "raw"};

// A 16-bit stereo 44,100 Hz WAV or raw input is exported with every frame processed, as the
// converted path processes a sound (--every-frame), not with the exact path's ends: the one place
// that decides it, for the command line and the export alike.
bool processes_every_frame(const LoadedSound& sound) { return sound.exact_path; }

// Converts frames to seconds at the canonical rate; at 44,100 Hz, 88,200 frames are 2.0 s.
double seconds(int64_t frames) { return static_cast<double>(frames) / CANONICAL_RATE; }

// The largest magnitude (1.0 full scale) of each of kOutlinePoints stretches of the sound.
template <class Sample>
std::vector<float> outline_of(const std::vector<Sample>& samples, float full_scale) {
  const int64_t frames = static_cast<int64_t>(samples.size() / 2);
  // A sound shorter than 1,200 frames gets one point per frame, and a sound with no frames gets an
  // empty outline.
  const int64_t points = std::min(kOutlinePoints, frames);
  std::vector<float> outline;
  for (int64_t p = 0; p < points; ++p) {
    // Integer division spreads the frames evenly. 3,000 frames over 1,200 points give stretches of
    // 2 or 3 frames (0 to 2, 2 to 5, and so on).
    const int64_t from = frames * p / points;
    const int64_t to = frames * (p + 1) / points;
    float peak = 0;
    // Both channels count, since i runs over interleaved sample indices from 2*from up to 2*to.
    for (int64_t i = 2 * from; i < 2 * to; ++i) {
      peak = std::max(peak, std::fabs(static_cast<float>(samples[static_cast<size_t>(i)])));
    }
    outline.push_back(peak / full_scale);
  }
  return outline;
}

std::vector<float> waveform_outline(const LoadedSound& sound) {
  // 16-bit peaks are divided by 32768 so that full scale is 1.0.
  return sound.sample_type == SampleType::int16 ? outline_of(sound.int16_samples, 32768.0f)
                                                : outline_of(sound.float_samples, 1.0f);
}

// `count` samples of `samples` from `from` on as float32 bytes (1.0 full scale) for the page.
void float_bytes(const int16_t* samples, size_t count, std::string& bytes) {
  // Each int16 is converted and copied in through memcpy, in the machine's byte order.
  bytes.resize(count * sizeof(float));
  for (size_t i = 0; i < count; ++i) {
    const float value = sample16_to_float(samples[i]);
    std::memcpy(bytes.data() + i * sizeof(float), &value, sizeof value);
  }
}

void float_bytes(const float* samples, size_t count, std::string& bytes) {
  // Float samples already have the page's form and are copied byte for byte.
  bytes.assign(reinterpret_cast<const char*>(samples), count * sizeof(float));
}

// A name as the shell command's word for a file in the current folder or elsewhere: one that the
// program would take for an option or a request for help is written as ./NAME.
std::string command_name(const std::string& name) {
  // Names such as "-loud.wav", "--x", "?.wav" or "a?b" become "./-loud.wav" and so on.
  const bool misread = !name.empty() &&
                       (name[0] == '-' || name[0] == '?' || (name.size() > 1 && name[1] == '?'));
  return misread ? "./" + name : name;
}

// The file's name without its folder and its extension.
std::string stem(const std::string& name) {
  const std::string base = name.substr(name.rfind('/') + 1);
  const size_t dot = base.rfind('.');
  // A name without a dot, or with only a leading one such as ".hidden", keeps its whole base.
  // "dir/song.flac" gives "song", and "a.b.c" gives "a.b".
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// The extension of an uploaded file's name, when it is a plain one (letters and digits), else "".
std::string plain_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // size - dot counts the dot as well, so the extension may have at most eight characters.
  // "x.flac" gives 6 - 1 = 5, which passes.
  if (dot == std::string::npos || dot == 0 || name.size() - dot > 9) return "";
  const std::string extension = name.substr(dot + 1);
  const bool plain = !extension.empty() &&
                     std::all_of(extension.begin(), extension.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9');
                     });
  return plain ? extension : "";
}

void loudness_json(JsonWriter& json, const report::LoudnessResult& loudness) {
  json.begin_object();
  json.key("integrated").number(loudness.integrated_lufs, 4);
  json.key("range").number(loudness.range_lu, 4);
  json.key("true_peak").number(loudness.true_peak_dbtp, 4);
  json.key("sample_peak").number(loudness.sample_peak_dbfs, 4);
  json.end_object();
}

}  // namespace

bool Session::open_file(const std::string& path, std::string& error) {
  // A command-line file is read where it lies, so its path is also its name; open tells uploads
  // apart by path != name.
  return open(path, path, error);
}

std::string Session::upload_path(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock guards the folder's name counter, which start_export also advances.
  return folder_.new_file_name("upload", plain_extension(name));
}

bool Session::open_upload(const std::string& saved_path, const std::string& name,
                          std::string& error) {
  // Opening is refused while an export runs, and the saved upload is deleted so it does not linger
  // in the folder.
  if (export_.status().state == ExportStatus::State::running) {
    error = "an export is running; open the file when it is done";
    unlink(saved_path.c_str());
    return false;
  }
  if (!open(saved_path, name, error)) {
    unlink(saved_path.c_str());
    return false;
  }
  return true;
}

bool Session::open(const std::string& path, const std::string& name, std::string& error) {
  LoadedSound sound;
  // Loading and outlining happen before the lock is taken, so other requests are not held up by a
  // long load. Only the swap happens under the lock.
  if (!load_sound(path, name, sound, error)) return false;
  std::vector<float> outline = waveform_outline(sound);
  std::lock_guard<std::mutex> lock(mutex_);
  // The saved file of a replaced upload is deleted; a command-line file is never deleted.
  if (has_sound_ && sound_is_upload_) unlink(sound_.path.c_str());
  sound_ = std::move(sound);
  sound_is_upload_ = path != name;
  has_sound_ = true;
  outline_ = std::move(outline);
  excerpt_chosen_ = false;
  curves_.clear();
  has_original_figures_ = false;
  rendered_ = RenderedExcerpt{};
  // Raising the id makes the page's requests for renderings of the old sound fail in
  // excerpt_sound.
  ++render_id_;
  return true;
}

std::string Session::output_extension(const StudioSettings& settings) const {
  // An empty format in the settings means the extension kept from the input.
  return settings.format.empty() ? sound_.extension : settings.format;
}

std::string Session::state_json() {
  std::lock_guard<std::mutex> lock(mutex_);
  JsonWriter json;
  json.begin_object();
  json.key("modes").begin_array();
  for (const Mode& mode : studio_modes()) {
    json.begin_object();
    json.key("key").string(mode.key);
    json.key("label").string(mode.label);
    json.key("fields").begin_array();
    for (const ModeField& field : mode.fields) {
      json.begin_object();
      json.key("key").string(field.key);
      json.key("label").string(field.label);
      json.key("default").number(field.default_value);
      json.key("min").number(field.lowest);
      json.key("max").number(field.highest);
      json.key("whole").boolean(field.whole);
      json.key("summary").string(field.summary_name);
      json.end_object();
    }
    json.end_array();
    json.end_object();
  }
  json.end_array();
  json.key("targets").begin_array();
  for (const char* target : kNamedLoudnessTargets) json.string(target);
  json.end_array();
  json.key("formats").begin_array();
  for (const char* format : kFormats) json.string(format);
  json.end_array();
  // Fifteen digits write the byte limit as a whole number.
  json.key("upload_limit").number(static_cast<double>(kUploadLimitBytes), 15);
  json.key("sound");
  if (!has_sound_) {
    json.null();
  } else {
    // Before any render, the page is shown the loudest excerpt, which render would also pick
    // first; after a render, the excerpt that render used.
    const Excerpt excerpt = excerpt_chosen_ ? excerpt_ : loudest_excerpt(sound_);
    json.begin_object();
    json.key("name").string(sound_.name);
    json.key("description").string(sound_.description);
    json.key("seconds").number(seconds(sound_.frames()));
    json.key("extension").string(sound_.extension);
    json.key("excerpt_start").number(seconds(excerpt.start));
    json.key("excerpt_seconds").number(seconds(excerpt.frames));
    json.key("outline").begin_array();
    for (const float peak : outline_) json.number(peak, 3);
    json.end_array();
    json.end_object();
  }
  json.end_object();
  return json.text();
}

const std::vector<float>& Session::eq_curve(const BlockSettings& block) {
  // The empty static vector lets a reference be returned when there is no curve.
  static const std::vector<float> kNone;
  if (block.auto_eq <= 0) return kNone;
  // Curves are cached by auto_eq value and cleared when a new sound is opened.
  auto found = curves_.find(block.auto_eq);
  if (found != curves_.end()) return found->second;
  std::vector<float> curve;
  // A failed survey returns the empty curve, which render reports as a lack of memory.
  if (!survey_sound(sound_, block, lib::memory_run_threads(0), curve)) return kNone;
  return curves_.emplace(block.auto_eq, std::move(curve)).first->second;
}

Session::Rendered Session::render(const StudioSettings& settings, double start_seconds,
                                  uint64_t request, std::string& json, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // This check runs under the lock, so a request that waited while a newer one was issued gives up
  // without rendering.
  if (request != latest_request_) return Rendered::superseded;
  if (!has_sound_) {
    error = "no sound is open";
    return Rendered::failed;
  }
  ProcessingSettings processing;
  if (!processing_settings(settings, processing, error)) return Rendered::failed;
  const auto started = std::chrono::steady_clock::now();

  // A start from the page moves the excerpt. -1 keeps the chosen excerpt, or picks the loudest one
  // on the first render.
  if (start_seconds >= 0) {
    excerpt_ = excerpt_at(sound_.frames(), std::llround(start_seconds * CANONICAL_RATE));
  } else if (!excerpt_chosen_) {
    excerpt_ = loudest_excerpt(sound_);
  }
  excerpt_chosen_ = true;
  const std::vector<float>& curve = eq_curve(processing.block);
  if (processing.block.auto_eq > 0 && curve.empty()) {
    error = "not enough memory for the equalizer's survey";
    return Rendered::failed;
  }
  // The original's figures are measured again only when the excerpt moves, so a change of settings
  // alone reuses them.
  if (!has_original_figures_ || measured_excerpt_.start != excerpt_.start ||
      measured_excerpt_.frames != excerpt_.frames) {
    // The offset is in samples, two per interleaved frame.
    const auto first = static_cast<size_t>(2 * excerpt_.start);
    has_original_figures_ =
        sound_.sample_type == SampleType::int16
            ? measure_sound(sound_.int16_samples.data() + first, excerpt_.frames, original_figures_)
            : measure_sound(sound_.float_samples.data() + first, excerpt_.frames, original_figures_);
    measured_excerpt_ = excerpt_;
  }
  // The render also fails when measuring the original failed, since the A/B comparison needs both
  // sides.
  if (render_excerpt(sound_, excerpt_, processing, curve, lib::memory_run_threads(0),
                     rendered_) != EXIT_OK ||
      !has_original_figures_) {
    error = "the excerpt could not be processed (not enough memory)";
    return Rendered::failed;
  }
  // The new id goes out as "render", and only this id can fetch the excerpt's sounds.
  ++render_id_;

  report::ReportInput input;
  input.duration_seconds = seconds(excerpt_.frames);
  input.crossover_hz = split_frequency_hz(processing.extras.split_setting);
  if (processing.block.auto_eq > 0) input.eq_correction = eq_correction(curve);
  // The chart's time step is kHalfBlockFrames expressed in seconds.
  input.gain_interval_seconds = seconds(kHalfBlockFrames);
  input.gain_reduction = rendered_.gain_reduction;
  report::ReportMeasurements measurements;
  measurements.input_spectrum = original_figures_.spectrum;
  measurements.output_spectrum = rendered_.figures.spectrum;
  const std::string spectrum = report::spectrum_chart(input, measurements);
  const std::string eq = input.eq_correction.empty() ? "" : report::eq_chart(input);
  const std::string gains = report::gain_chart(input);
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - started;

  const double a_lufs = original_figures_.loudness.integrated_lufs;
  const double b_lufs = rendered_.figures.loudness.integrated_lufs;
  JsonWriter out;
  out.begin_object();
  out.key("render").number(static_cast<double>(render_id_), 15);
  out.key("excerpt_start").number(seconds(excerpt_.start));
  out.key("excerpt_seconds").number(seconds(excerpt_.frames));
  // The output is named STEM-processed.EXT, so "song.flac" with an empty format gives
  // "song-processed.flac".
  out.key("command_line")
      .string(command_line(command_name(sound_.name),
                           command_name(stem(sound_.name) + "-processed." +
                                        output_extension(settings)),
                           settings, processes_every_frame(sound_)));
  out.key("summary").begin_array();
  for (const SummaryLine& line : settings_summary_lines(processing.block, processing.extras)) {
    out.begin_array().string(line.name).string(line.value).end_array();
  }
  out.end_array();
  out.key("a");
  loudness_json(out, original_figures_.loudness);
  out.key("b");
  loudness_json(out, rendered_.figures.loudness);
  // This is the gain that brings B to A's integrated loudness: A at -14 LUFS and B at -10 LUFS
  // give -4 dB.
  out.key("match_gain_db").number(a_lufs - b_lufs, 4);
  out.key("loudness_stage");
  // A rendering with no loudness stage writes null.
  if (rendered_.loudness_stage) {
    out.string(loudness_outcome_line(rendered_.outcome));
  } else {
    out.null();
  }
  out.key("charts").begin_object();
  out.key("spectrum").string(spectrum);
  out.key("eq").string(eq);
  out.key("gain").string(gains);
  out.end_object();
  out.key("server_ms").number(elapsed.count(), 4);
  out.end_object();
  json = out.text();
  return Rendered::done;
}

bool Session::excerpt_sound(char which, uint64_t render_id, std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A stale id or an empty rendering gives false, so the page cannot play excerpts of a replaced
  // rendering.
  if (!has_sound_ || render_id != render_id_ || rendered_.samples.empty()) return false;
  // The count covers both channels. The 'b' samples start at index 0, because rendered_ holds only
  // the excerpt.
  const auto count = static_cast<size_t>(2 * excerpt_.frames);
  const auto first = static_cast<size_t>(2 * excerpt_.start);
  if (which == 'b') {
    float_bytes(rendered_.samples.data(), count, bytes);
  } else if (sound_.sample_type == SampleType::int16) {
    float_bytes(sound_.int16_samples.data() + first, count, bytes);
  } else {
    float_bytes(sound_.float_samples.data() + first, count, bytes);
  }
  return true;
}

bool Session::start_export(const StudioSettings& settings, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!has_sound_) {
    error = "no sound is open";
    return false;
  }
  const std::string extension = output_extension(settings);
  ProcessingSettings processing;
  if (!processing_settings(settings, processing, error)) return false;
  const ExportStatus before = export_.status();
  // Only a finished export's file is removed; a running export is left for export_.start to
  // refuse.
  if (before.state == ExportStatus::State::done) unlink(before.output_path.c_str());
  lib::FileRun run;
  run.settings = processing.block;
  run.extras = processing.extras;
  run.loudness = processing.loudness;
  run.threads = 0;  // the cores the process may run on
  run.every_frame = processes_every_frame(sound_);
  // The file gets a numbered name in the private folder, while the download name follows the same
  // STEM-processed.EXT rule as the command line.
  if (!export_.start(run, sound_.path, folder_.new_file_name("export", extension),
                     stem(sound_.name) + "-processed." + extension)) {
    error = "an export is running already";
    return false;
  }
  return true;
}

std::string Session::export_json() {
  // The status is read without the session's mutex, so polling the progress does not wait for a
  // render in progress.
  const ExportStatus status = export_.status();
  static const char* const kStates[] = {"idle", "running", "done", "failed"};
  JsonWriter json;
  json.begin_object();
  // The index is the state's enum value, so kStates must list the states in the enum's order.
  json.key("state").string(kStates[static_cast<int>(status.state)]);
  json.key("progress").number(status.progress, 4);
  json.key("message").string(status.message);
  json.key("file_name").string(status.download_name);
  json.end_object();
  return json.text();
}

bool Session::export_file(std::string& path, std::string& download_name) {
  const ExportStatus status = export_.status();
  // Only a finished export yields a path and a download name.
  if (status.state != ExportStatus::State::done) return false;
  path = status.output_path;
  download_name = status.download_name;
  return true;
}

}  // namespace zelmar::studio
