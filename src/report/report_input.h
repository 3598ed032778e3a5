// Everything a processing report shows that only the run knows, as plain data: the report's code
// reads the sound itself (sound_file.h) and knows nothing of the processor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelmar::report {

// Where a file's sound lies: interleaved frames of `channels` channels at `sample_rate` Hz,
// little-endian signed 16-bit samples or 32-bit floats (1.0 full scale), `byte_count` bytes from
// byte `byte_offset` on (fewer when the file is shorter). The file is read through `fd` when that
// is open (a file without a name, for instance), else opened by `path`; `path` names it in
// messages either way.
struct SoundRegion {
  std::string path;
  int fd = -1;
  int64_t byte_offset = 0;
  int64_t byte_count = 0;
  bool float_samples = false;  // 32-bit float frames instead of 16-bit ones
  int channels = 2;
  double sample_rate = 44100.0;
};

// One line of the settings summary, e.g. {"split frequency", "232 Hz"}. An empty name marks a
// note that stands on its own line ("using weighted curve (this feature has bugs!)").
struct SettingRow {
  std::string name;
  std::string value;
};

// A value over frequency, e.g. the equalizer's correction at one frequency.
struct FrequencyPoint {
  double hz = 0;
  double db = 0;
};

// Gain reduction of one band of one channel over time: value k covers the time from
// k x interval_seconds on, in dB (0: no reduction, negative: the envelope pulled the gain down).
struct GainSeries {
  std::string name;  // e.g. "high band, left"
  std::vector<double> db;
};

// What the loudness stage after the processing did (--loudness, --true-peak). Levels are NaN where
// there is none: no target, no ceiling, or no measurement.
struct LoudnessStageFigures {
  double target_lufs = 0;
  double ceiling_dbtp = 0;
  double gain_db = 0;                // the one gain before any limiting
  bool limited = false;              // false: the stage was the gain alone
  double deepest_limiting_db = 0;    // the limiter's largest reduction (positive dB)
  double limited_percent = 0;        // share of frames turned down by more than 0.1 dB
  double output_lufs = 0;            // the sound as written
  double output_true_peak_dbtp = 0;
};

struct ReportInput {
  std::string input_name;   // the input and output file names as the user gave them
  std::string output_name;
  SoundRegion input_sound;  // how to read the sound the processing read and wrote
  SoundRegion output_sound;
  // With a loudness stage, `output_sound` is the sound as the stage wrote it, and this the sound
  // the processing gave the stage.
  bool has_before_stage_sound = false;
  SoundRegion before_stage_sound;
  // Empty, or one sentence saying that the sound measured is not the files' own (e.g. the
  // output before it was encoded).
  std::string measurement_note;
  std::vector<SettingRow> settings;  // the settings summary's lines, in its order
  double duration_seconds = 0;       // the input's sound
  double processing_seconds = 0;     // wall-clock time of the run (survey, blocks, finishing)
  double crossover_hz = 0;           // the split frequency as the summary shows it
  std::vector<FrequencyPoint> eq_correction;  // empty when the automatic equalizer was off
  double gain_interval_seconds = 0;  // time covered by each value of the gain series
  std::vector<GainSeries> gain_reduction;     // deepest envelope gain per interval
  bool has_loudness_stage = false;
  LoudnessStageFigures loudness_stage;
};

}  // namespace zelmar::report
