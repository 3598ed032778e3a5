// What the studio holds between requests: the sound, the excerpt's last rendering, what keeps a
// rendering quick (the equalizer's curve per strength, the original excerpt's figures), and the
// export. Every call may come from any of the server's threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "studio/excerpt_render.h"
#include "studio/export_job.h"
#include "studio/private_folder.h"
#include "studio/sound_source.h"
#include "studio/studio_settings.h"

namespace zelmar::studio {

// The largest upload taken (1 GiB).
constexpr uint64_t kUploadLimitBytes = uint64_t{1} << 30;

class Session {
 public:
  explicit Session(PrivateFolder& folder) : folder_(folder) {}

  // Opens the file named on the command line (the name shown is the path as given).
  bool open_file(const std::string& path, std::string& error);

  // Where an upload named `name` (the user's name for it) is to be saved: a new file in the
  // private folder with the name's extension, which tells the program how to read some files.
  std::string upload_path(const std::string& name);

  // Opens an upload saved at `saved_path`, replacing the sound. False, with `error`, when it
  // cannot be read (the sound before stays) or an export is running.
  bool open_upload(const std::string& saved_path, const std::string& name, std::string& error);

  // The page's start: the modes and their numbers, the loudness targets, the output formats, the
  // upload limit, and the sound (name, description, length, an outline of its waveform, the
  // default excerpt) or null.
  std::string state_json();

  // A number for each render request in the order they come: a rendering that is overtaken by a
  // newer request before it starts is skipped.
  uint64_t next_render_request() { return ++latest_request_; }

  enum class Rendered { done, superseded, failed };

  // Renders the excerpt starting near `start_seconds` (negative: where the last one started, or
  // the loudest excerpt) with `settings`, and writes the page's view of it into `json`: the command
  // line, the settings summary, both sounds' loudness, the gain that matches B to A, the charts.
  Rendered render(const StudioSettings& settings, double start_seconds, uint64_t request,
                  std::string& json, std::string& error);

  // The samples of the last rendering's excerpt, original ('a') or processed ('b'), as
  // interleaved stereo 32-bit floats (1.0 full scale) in the machine's byte order (little-endian
  // here, as the page reads them). False when `render_id` is not the last rendering.
  bool excerpt_sound(char which, uint64_t render_id, std::string& bytes);

  // Starts exporting the whole sound with `settings` (in its format, or the input's). False, with
  // `error`, without a sound or while an export runs.
  bool start_export(const StudioSettings& settings, std::string& error);

  // The export's state as JSON: "state" (idle, running, done, failed), "progress" (0..1),
  // "message", "file_name".
  std::string export_json();

  // The finished export's file and the name it is downloaded under; false when there is none.
  bool export_file(std::string& path, std::string& download_name);

  // Ends a running export (at exit).
  void stop_export() { export_.stop(); }

 private:
  bool open(const std::string& path, const std::string& name, std::string& error);
  std::string output_extension(const StudioSettings& settings) const;
  const std::vector<float>& eq_curve(const BlockSettings& block);

  PrivateFolder& folder_;
  std::mutex mutex_;  // everything below
  bool has_sound_ = false;
  bool sound_is_upload_ = false;
  LoadedSound sound_;
  std::vector<float> outline_;  // the waveform's peaks, for the page
  Excerpt excerpt_;             // the last one rendered
  bool excerpt_chosen_ = false;
  std::map<int, std::vector<float>> curves_;  // the equalizer's curve per strength
  Excerpt measured_excerpt_;    // whose original figures are in original_figures_
  bool has_original_figures_ = false;
  SoundFigures original_figures_;
  uint64_t render_id_ = 0;
  RenderedExcerpt rendered_;
  std::atomic<uint64_t> latest_request_{0};
  ExportJob export_;
};

}  // namespace zelmar::studio
