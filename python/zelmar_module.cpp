// The Python module `zelmar`: numpy arrays in the layout soundfile uses ((frames, channels), 1-D
// for mono) through the library's C interface. Arrays are checked here and copied before the
// processing, which runs without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zelmar/zelmar.h"

namespace py = pybind11;

namespace {

// A failed call: the status code and its text, raised as zelmar.Error.
struct Failure {
  int status;
  std::string text;
};

// Returns quietly on ZELMAR_OK; otherwise raises Failure with the library's status text, prefixed
// by `what` and a colon when given. For example, check(s, "process") gives "process: " followed by
// that text.
void check(int status, const std::string& what = "") {
  if (status == ZELMAR_OK) return;
  std::string text = zelmar_status_text(status);
  if (!what.empty()) text = what + ": " + text;
  throw Failure{status, text};
}

// Lets unique_ptr release a settings handle through the library's own free function, so Settings
// owns the handle without calling delete on it.
struct SettingsDeleter {
  void operator()(zelmar_settings* s) const { zelmar_settings_free(s); }
};

// A whole decimal number ("35", "-2.5", "1e2"), as the settings' numbers are written.
bool is_number(const std::string& word) {
  // Needed: for an empty word strtod leaves end at the start, which is also the end of the string,
  // so the test below would otherwise accept "".
  if (word.empty()) return false;
  char* end = nullptr;
  // strtod stops at the first character it cannot use, so the word counts only if every character
  // was consumed. For example, "35dB" fails because end stops at 'd'.
  const double value = std::strtod(word.c_str(), &end);
  // strtod also accepts hexadecimal ("0x10"), "inf" and "nan". isfinite refuses infinities and
  // NaN, and refusing any x or n letter refuses hexadecimal and the spelt-out nan and infinity
  // forms even when they parse.
  return end == word.c_str() + word.size() && std::isfinite(value) &&
         word.find_first_of("xXnN") == std::string::npos;
}

bool equals_ignoring_case(const std::string& a, const char* b) {
  // The lengths are compared first so the loop can index both strings in step. Each byte is cast
  // to unsigned char before tolower, as the C library requires for bytes above 127.
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The command line reads any word it does not know as 0; from Python a misspelt preset is far
// more likely a mistake, so every word must be a number, but the first, which may also name the
// preset or the advanced mode.
void refuse_unknown_words(const std::vector<std::string>& words) {
  // The index matters because the rule depends on position: word 0 may name a preset, and every
  // later word must be numeric.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (is_number(word)) continue;
    // "ZedeRU" matches in any case. rfind at position 0 is a case-sensitive prefix test, so any
    // first word starting with "ADV" passes, such as "ADV" or "ADVANCED", while "advanced" is
    // refused.
    if (i == 0 && (equals_ignoring_case(word, "ZedeRU") || word.rfind("ADV", 0) == 0)) continue;
    // The hint differs by position, naming the presets only when the first word is the unknown
    // one.
    throw py::value_error("unknown settings word '" + word + "'" +
                          (i == 0 ? ": the presets are 'ZedeRU' and 'ADVANCED'; other "
                                    "words must be numbers"
                                  : ": after the first word, every word must be a number"));
  }
}

class Settings {
 public:
  // Allocates a fresh settings handle. A null result is raised as std::bad_alloc, which pybind11
  // turns into MemoryError.
  Settings() : handle_(zelmar_settings_new()) {
    if (!handle_) throw std::bad_alloc();
  }

  // Words as the program takes them after the output name: "ZedeRU 120", "35 40 20",
  // "ADVANCED 35 ...", or a list of them.
  // `as_command_line`: every word read as the program reads it, an unknown one as 0.
  void set_words(const std::vector<std::string>& words, bool as_command_line = false) {
    // Unless reading as the program does, words are screened first, so a typo raises ValueError
    // here instead of reaching the library.
    if (!as_command_line) refuse_unknown_words(words);
    // The C call takes an array of C strings. These pointers borrow from `words`, which outlives
    // the call, so nothing is copied.
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    const int status =
        zelmar_settings_from_words(handle_.get(), pointers.data(), static_cast<int>(pointers.size()));
    // The settings status gets its own ValueError with the two causes the message names. Any other
    // failure goes through check and becomes zelmar.Error.
    if (status == ZELMAR_ERROR_SETTINGS) {
      throw py::value_error("the settings words were refused (ADVANCED needs all thirteen values; "
                            "the preset's linearity must not be 0)");
    }
    check(status);
  }

  // Maps the two status codes a caller can cause to KeyError and ValueError. Any other nonzero
  // status becomes zelmar.Error through check.
  void set(const std::string& name, double value) {
    const int status = zelmar_settings_set(handle_.get(), name.c_str(), value);
    if (status == ZELMAR_ERROR_UNKNOWN_NAME) throw py::key_error("no setting named '" + name + "'");
    if (status == ZELMAR_ERROR_INVALID) {
      // The value is formatted through Python's float str, so the message shows it as Python
      // would, for example "cannot be 1e+20".
      throw py::value_error("setting '" + name + "' cannot be " + py::str(py::float_(value)).cast<std::string>());
    }
    check(status);
  }

  // A NaN value comes back as None, which the Settings docstring gives as the value of an unset
  // loudness or true_peak. An unknown name is a KeyError rather than zelmar.Error.
  py::object get(const std::string& name) const {
    // Starts at 0 so the variable holds a value even if the call writes nothing; it is read only
    // after check has passed.
    double value = 0;
    const int status = zelmar_settings_get(handle_.get(), name.c_str(), &value);
    if (status == ZELMAR_ERROR_UNKNOWN_NAME) throw py::key_error("no setting named '" + name + "'");
    check(status);
    if (std::isnan(value)) return py::none();
    return py::float_(value);
  }

  // Two calls: the first, with a null buffer, only asks for the length. The second fills a buffer
  // one byte larger to leave room for the terminator, and resize then drops the terminator and any
  // unused tail.
  std::string summary() const {
    size_t length = 0;
    zelmar_settings_summary(handle_.get(), nullptr, 0, &length);
    std::string text(length + 1, '\0');
    check(zelmar_settings_summary(handle_.get(), text.data(), text.size(), &length));
    text.resize(length);
    return text;
  }

  // A borrowed pointer for the C calls. It is valid only while this Settings lives, which is why
  // callers hold the shared_ptr across the calls made without the GIL.
  const zelmar_settings* handle() const { return handle_.get(); }

 private:
  // Owns the handle, which the custom deleter frees through the library when the Settings is
  // destroyed.
  std::unique_ptr<zelmar_settings, SettingsDeleter> handle_;
};

// The field names in the order FIELDS and fields() present them. make_settings copies a Settings
// field by field through this list, so only these names are carried into a copy.
const char* const kFieldNames[] = {
    "split_frequency", "split_slope", "threshold_high", "threshold_low", "attack_high",
    "attack_low", "release_high", "release_low", "gain_high", "gain_low", "bass_width",
    "auto_eq", "attack_curve", "weighted_curve", "linearity", "loudness", "true_peak", "threads",
    "every_frame", "replaygain"};

// A str is split on spaces and tabs, and runs of them yield no empty words. Any other object is
// iterated and each item is converted with str(), so ['35', 40] gives "35" and "40".
std::vector<std::string> split_words(const py::object& preset) {
  std::vector<std::string> words;
  if (py::isinstance<py::str>(preset)) {
    std::string text = preset.cast<std::string>(), word;
    // The appended space makes the separator branch flush the last word, so "ZedeRU 120" yields
    // both words without a check after the loop.
    for (char c : text + " ") {
      if (c == ' ' || c == '\t') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    return words;
  }
  // Items go through str(), so numbers in a list become words the same way they would be written
  // in a string.
  for (const py::handle item : preset) words.push_back(py::str(item).cast<std::string>());
  return words;
}

// The settings of a call: a Settings object, or words (preset=) and named fields.
std::shared_ptr<Settings> make_settings(const py::object& preset, const py::object& loudness,
                                        const py::object& true_peak, const py::kwargs& fields) {
  // When a Settings is passed with no overrides at all, it is shared as is, not copied, so the
  // processing reads the caller's own object.
  if (py::isinstance<Settings>(preset) && fields.empty()) {
    if (loudness.is_none() && true_peak.is_none()) return preset.cast<std::shared_ptr<Settings>>();
  }
  // Any override needs a fresh Settings, so the caller's object is left unchanged. Overrides apply
  // in a fixed order: the preset (copied or parsed) first, then named fields, then loudness and
  // true_peak.
  auto settings = std::make_shared<Settings>();
  if (py::isinstance<Settings>(preset)) {
    const Settings& given = preset.cast<const Settings&>();
    // Copies a given Settings through get and set, skipping fields that read as None so unset ones
    // stay unset in the copy.
    for (const char* name : kFieldNames) {
      py::object value = given.get(name);
      if (!value.is_none()) settings->set(name, value.cast<double>());
    }
  } else if (!preset.is_none()) {
    settings->set_words(split_words(preset));
  }
  // Each keyword goes through set, so an unknown keyword raises KeyError; a value that cannot be
  // cast to a double fails in the cast before set is reached.
  for (const auto& [key, value] : fields) settings->set(py::str(key), value.cast<double>());
  if (!loudness.is_none()) settings->set("loudness", loudness.cast<double>());
  if (!true_peak.is_none()) settings->set("true_peak", true_peak.cast<double>());
  return settings;
}

// The audio's frames and channels, in soundfile's layout; raises for anything else.
struct Shape {
  // Frames counted along the first dimension, the same for 1-D and 2-D input.
  size_t frames;
  int channels;
  // Remembers a 1-D input so results can be rebuilt 1-D, even though a (n, 1) array also has one
  // channel.
  bool one_dimensional;
};

// Contiguity is checked first because every reader below walks audio.data() as one flat,
// frame-major buffer; a sliced or transposed view would be read in the wrong order.
Shape audio_shape(const py::array& audio) {
  if (!(audio.flags() & py::array::c_style)) {
    throw py::value_error("audio must be C-contiguous (numpy.ascontiguousarray(audio) makes a copy "
                          "that is)");
  }
  // A 1-D array is mono: its length is the frame count.
  if (audio.ndim() == 1) return {static_cast<size_t>(audio.shape(0)), 1, true};
  if (audio.ndim() != 2) {
    throw py::value_error("audio must be 1-D (mono) or 2-D (frames, channels), got " +
                          std::to_string(audio.ndim()) + " dimensions");
  }
  // Only (frames, 1) and (frames, 2) pass; any other column count is refused before processing.
  if (audio.shape(1) != 1 && audio.shape(1) != 2) {
    throw py::value_error("audio must have 1 or 2 channels (shape (frames, channels)), got " +
                          std::to_string(audio.shape(1)));
  }
  return {static_cast<size_t>(audio.shape(0)), static_cast<int>(audio.shape(1)), false};
}

void check_rate(int sample_rate) {
  // The bounds are inclusive, so both ZELMAR_LOWEST_RATE and ZELMAR_HIGHEST_RATE themselves are
  // accepted.
  if (sample_rate < ZELMAR_LOWEST_RATE || sample_rate > ZELMAR_HIGHEST_RATE) {
    throw py::value_error("sample_rate must be " + std::to_string(ZELMAR_LOWEST_RATE) + ".." +
                          std::to_string(ZELMAR_HIGHEST_RATE) + " Hz, got " +
                          std::to_string(sample_rate));
  }
}

void check_frames(size_t frames) {
  // Empty audio is refused here, before settings are built or any library call is made, by the
  // callers that use this check.
  if (frames == 0) throw py::value_error("audio holds no frames");
}

// float32 and float64 are recognized by comparing dtypes alone; the int16 test also requires
// pybind11 to see the object as an int16 array.
bool is_int16(const py::array& audio) { return py::isinstance<py::array_t<int16_t>>(audio) &&
                                               audio.dtype().is(py::dtype::of<int16_t>()); }
bool is_float32(const py::array& audio) { return audio.dtype().is(py::dtype::of<float>()); }
bool is_float64(const py::array& audio) { return audio.dtype().is(py::dtype::of<double>()); }

void check_dtype(const py::array& audio) {
  // Only these three dtypes pass, so every later branch that casts data() to short, float or
  // double matches what the buffer actually holds.
  if (!is_int16(audio) && !is_float32(audio) && !is_float64(audio)) {
    throw py::type_error("audio must be float32, float64 or int16, got " +
                         py::str(audio.dtype()).cast<std::string>() +
                         " (audio.astype(numpy.float32) converts it)");
  }
}

// A new array of the audio's shape and element type T.
template <class T>
py::array_t<T> new_like(const Shape& shape) {
  // Builds an uninitialized array of T that callers fill completely, frames times channels
  // elements. A 1-D input gets a 1-D result, so mono round-trips.
  if (shape.one_dimensional) return py::array_t<T>(static_cast<py::ssize_t>(shape.frames));
  return py::array_t<T>({static_cast<py::ssize_t>(shape.frames),
                         static_cast<py::ssize_t>(shape.channels)});
}

void check_finite(const float* samples, size_t count) {
  // Scans every sample and stops at the first non-finite one.
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) throw py::value_error("audio holds NaN or infinite samples");
  }
}

// The float32 or float64 audio's `count` samples as float32, which the processing takes (a
// float64 sample rounded to the nearest float32, some 150 dB under itself). Raises for NaN or
// infinite samples (also a float64 one beyond float32's range).
std::vector<float> float32_samples(const py::array& audio, size_t count) {
  // Always a private copy, so the processing can run in place without touching the caller's array
  // and without needing the GIL.
  std::vector<float> samples(count);
  if (is_float64(audio)) {
    const auto* in = static_cast<const double*>(audio.data());
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(in[i]);
  } else {
    // float32 input is already in the target format, so a byte copy suffices. count times
    // sizeof(float) bytes matches the contiguous buffer audio_shape has checked.
    std::memcpy(samples.data(), audio.data(), count * sizeof(float));
  }
  // Checking after the conversion catches NaN and infinities in the input as well as float64
  // values that overflowed when narrowed.
  check_finite(samples.data(), count);
  return samples;
}

// Float audio through the float path (zelmar_process_float), returned in the input's own float
// type.
py::array process_floats(const Settings& settings, const py::array& audio, const Shape& shape,
                         int sample_rate) {
  // Interleaved sample count: 1000 stereo frames give 2000 floats.
  const size_t count = shape.frames * static_cast<size_t>(shape.channels);
  std::vector<float> samples = float32_samples(audio, count);
  int status;
  {
    // Safe to drop the GIL here because `samples` is owned by this function and the caller holds
    // the settings. The same buffer is passed as input and output, so processing is in place.
    py::gil_scoped_release released;
    status = zelmar_process_float(settings.handle(), samples.data(), shape.frames, shape.channels,
                                  sample_rate, samples.data());
  }
  // The status is checked only after the scope ends and the GIL is held again.
  check(status, "process");
  // For float64 input the float32 result is widened element by element, so the caller gets float64
  // holding float32-exact values.
  if (is_float64(audio)) {
    py::array_t<double> result = new_like<double>(shape);
    std::copy(samples.begin(), samples.end(), result.mutable_data());
    return result;
  }
  py::array_t<float> result = new_like<float>(shape);
  std::copy(samples.begin(), samples.end(), result.mutable_data());
  return result;
}

py::array process(const py::array& audio, int sample_rate, const py::object& preset,
                  const py::object& loudness, const py::object& true_peak,
                  const py::kwargs& fields) {
  // Checks run in this order: dtype, shape, rate, frames, then settings, so a bad array raises
  // before any settings are built.
  check_dtype(audio);
  const Shape shape = audio_shape(audio);
  check_rate(sample_rate);
  check_frames(shape.frames);
  auto settings = make_settings(preset, loudness, true_peak, fields);
  // Anything that passed check_dtype and is not int16 is float32 or float64, and takes the float
  // path.
  if (!is_int16(audio)) return process_floats(*settings, audio, shape, sample_rate);
  // int16 input is processed only as stereo at ZELMAR_EXACT_RATE; mono or any other rate is
  // refused rather than converted.
  if (shape.channels != 2 || sample_rate != ZELMAR_EXACT_RATE) {
    throw py::value_error("int16 audio takes the exact path, which is stereo at 44100 Hz; "
                          "pass other audio as float32 or float64");
  }
  // Even the int16 path returns float32. Scaling by 1/32768 maps -32768 to -1.0 and 32767 to about
  // 0.99997, and since the divisor is a power of two, multiplying by 32768 recovers the integers
  // exactly.
  py::array_t<float> result = new_like<float>(shape);
  float* out = result.mutable_data();
  const size_t count = shape.frames * static_cast<size_t>(shape.channels);
  const auto* in = static_cast<const short*>(audio.data());
  // A loudness or true_peak target, whether from keywords or a given Settings, sends int16 audio
  // through the float path. Both reads happen before the GIL is released because get builds Python
  // objects.
  const bool stage = !settings->get("loudness").is_none() || !settings->get("true_peak").is_none();
  int status;
  {
    py::gil_scoped_release released;
    if (stage) {
      // A loudness stage goes the float way, as in the program.
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
      // The result array doubles as the working buffer: the scaled samples are processed in place
      // in it, so no separate float copy is needed.
      status = zelmar_process_float(settings->handle(), out, shape.frames, shape.channels,
                                    sample_rate, out);
    } else {
      // The exact path writes int16 output to a separate buffer that is then scaled the same way
      // as above.
      std::vector<short> processed(count);
      status = zelmar_process_int16(settings->handle(), in, shape.frames, processed.data());
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(processed[i]) / 32768.0f;
    }
  }
  check(status, "process");
  return result;
}

void process_file(const std::string& input_path, const std::string& output_path,
                  const py::object& preset, const py::object& loudness,
                  const py::object& true_peak, const py::object& report,
                  const py::kwargs& fields) {
  // The settings are built while the GIL is held, because make_settings reads Python objects.
  auto settings = make_settings(preset, loudness, true_peak, fields);
  // A fixed buffer the library may write a message into. If its first byte is still empty
  // afterwards, the status text is used instead.
  char message[1024] = "";
  // The report path is converted before the GIL is released, because casting the Python object
  // needs it; its c_str() then stays valid throughout the call.
  const std::string report_path = report.is_none() ? "" : report.cast<std::string>();
  int status;
  {
    py::gil_scoped_release released;
    status = zelmar_process_file(settings->handle(), input_path.c_str(), output_path.c_str(),
                                 report.is_none() ? nullptr : report_path.c_str(), message,
                                 sizeof message);
  }
  // ZELMAR_ERROR_INVALID from this call is raised as a rejected file name, as the message says,
  // instead of as zelmar.Error.
  if (status == ZELMAR_ERROR_INVALID) throw py::value_error("file names must be given ('-' is not a file)");
  if (status != ZELMAR_OK) {
    // Any other failure carries its status as the second item of zelmar.Error's args, which the
    // docstring describes as the program's exit code.
    throw Failure{status, *message != '\0' ? message : zelmar_status_text(status)};
  }
}

py::dict measure(const py::array& audio, int sample_rate) {
  // Validates in the same order as process, but builds no settings.
  check_dtype(audio);
  const Shape shape = audio_shape(audio);
  check_rate(sample_rate);
  check_frames(shape.frames);
  // Value-initialized, so every figure starts at zero before the call fills it.
  zelmar_loudness figures{};
  int status;
  if (is_int16(audio)) {
    // int16 data is read straight from the numpy buffer without a copy; the argument held by the
    // caller keeps the buffer alive while the GIL is released.
    const auto* in = static_cast<const short*>(audio.data());
    py::gil_scoped_release released;
    status = zelmar_measure_int16(in, shape.frames, shape.channels, sample_rate, &figures);
  } else {
    // float32 and float64 alike become a private float32 copy, which also refuses non-finite
    // samples before measuring.
    const std::vector<float> in =
        float32_samples(audio, shape.frames * static_cast<size_t>(shape.channels));
    py::gil_scoped_release released;
    status = zelmar_measure_float(in.data(), shape.frames, shape.channels, sample_rate, &figures);
  }
  check(status, "measure");
  // A NaN figure becomes None, which the docstring gives as the result for silence or audio too
  // short to measure.
  auto figure = [](double value) -> py::object {
    return std::isnan(value) ? py::none() : py::object(py::float_(value));
  };
  py::dict result;
  result["integrated_lufs"] = figure(figures.integrated_lufs);
  result["range_lu"] = figure(figures.range_lu);
  result["true_peak_dbtp"] = figure(figures.true_peak_dbtp);
  result["sample_peak_dbfs"] = figure(figures.sample_peak_dbfs);
  result["max_short_term_lufs"] = figure(figures.max_short_term_lufs);
  return result;
}

// The shared entry check for survey and Processor.process: the input must be int16, C-contiguous
// and shaped (frames, 2). The returned pointer borrows the array's buffer and is valid only while
// the caller holds the array.
const short* exact_samples(const py::array& audio, const char* what) {
  if (!is_int16(audio)) throw py::type_error(std::string(what) + " takes int16 audio");
  const Shape shape = audio_shape(audio);
  if (shape.channels != 2 || shape.one_dimensional) {
    throw py::value_error(std::string(what) + " takes stereo audio, shape (frames, 2)");
  }
  return static_cast<const short*>(audio.data());
}

py::array_t<float> survey(const py::array& audio, const py::object& preset,
                          const py::kwargs& fields) {
  const short* in = exact_samples(audio, "survey");
  // Frames come from the first dimension, which exact_samples has confirmed belongs to a (frames,
  // 2) array.
  const size_t frames = static_cast<size_t>(audio.shape(0));
  check_frames(frames);
  // No loudness or true_peak keywords exist here, so the survey's settings come from the preset
  // and named fields only.
  auto settings = make_settings(preset, py::none(), py::none(), fields);
  // The curve array is allocated at ZELMAR_CURVE_LENGTH and filled in place by the library.
  py::array_t<float> curve(ZELMAR_CURVE_LENGTH);
  float* out = curve.mutable_data();
  int status;
  {
    py::gil_scoped_release released;
    status = zelmar_survey_int16(settings->handle(), in, frames, out);
  }
  // ZELMAR_ERROR_INVALID from the survey is raised as the equalizer being off.
  if (status == ZELMAR_ERROR_INVALID) throw py::value_error("the survey needs the equalizer on (auto_eq >= 1)");
  check(status, "survey");
  return curve;
}

// Lets unique_ptr free a stream handle through the library's own free function.
struct StreamDeleter {
  void operator()(zelmar_stream* s) const { zelmar_stream_free(s); }
};

// Holds one int16 stereo stream handle, created in the constructor and used by every process and
// finish call.
class Processor {
 public:
  Processor(const py::object& preset, const py::object& curve, const py::kwargs& fields) {
    auto settings = make_settings(preset, py::none(), py::none(), fields);
    const float* curve_data = nullptr;
    // Declared outside the if so the converted buffer outlives the zelmar_stream_new call that
    // reads curve_data. forcecast lets a float64 array or a list be converted to float32.
    py::array_t<float, py::array::c_style | py::array::forcecast> curve_array;
    if (!curve.is_none()) {
      curve_array = curve.cast<py::array_t<float, py::array::c_style | py::array::forcecast>>();
      // Only a 1-D array of exactly ZELMAR_CURVE_LENGTH values is accepted, like the one survey
      // returns.
      if (curve_array.ndim() != 1 || curve_array.shape(0) != ZELMAR_CURVE_LENGTH) {
        throw py::value_error("curve must be the 16384 values zelmar.survey gives");
      }
      curve_data = curve_array.data();
    }
    int status = ZELMAR_OK;
    // The creation reports through `status`. On any failure the constructor throws, so Python
    // never receives a Processor built on a failed stream.
    stream_.reset(zelmar_stream_new(settings->handle(), curve_data, &status));
    // ZELMAR_ERROR_INVALID here means a curve was passed when none was expected, or missing when
    // needed, or was not finite.
    if (status == ZELMAR_ERROR_INVALID) {
      throw py::value_error("with the equalizer on the processor needs curve= from zelmar.survey, "
                            "and without it none; the curve must be finite");
    }
    check(status, "Processor");
  }

  size_t latency() const { return zelmar_stream_latency(stream_.get()); }

  py::array_t<float> process(const py::array& audio) {
    const short* in = exact_samples(audio, "Processor.process");
    const size_t frames = static_cast<size_t>(audio.shape(0));
    // The result always has two columns and as many frames as were fed in.
    py::array_t<float> result({static_cast<py::ssize_t>(frames), py::ssize_t{2}});
    // One short per channel per frame, interleaved: 2 * frames in all.
    std::vector<short> processed(2 * frames);
    int status;
    {
      py::gil_scoped_release released;
      status = zelmar_stream_process(stream_.get(), in, processed.data(), frames);
    }
    // For a stream, ZELMAR_ERROR_INVALID is raised as use after finish.
    if (status == ZELMAR_ERROR_INVALID) throw py::value_error("the processor has been finished");
    check(status, "Processor.process");
    float* out = result.mutable_data();
    // Scaled by 1/32768 like the int16 path of process(), so a streamed result compares directly
    // with it.
    for (size_t i = 0; i < processed.size(); ++i) out[i] = static_cast<float>(processed[i]) / 32768.0f;
    return result;
  }

  py::array_t<float> finish() {
    // The tail holds latency() frames of two channels; a latency of 1024 frames needs a 2048-short
    // buffer.
    std::vector<short> processed(2 * latency());
    const int status = zelmar_stream_finish(stream_.get(), processed.data());
    if (status == ZELMAR_ERROR_INVALID) throw py::value_error("the processor has been finished");
    check(status, "Processor.finish");
    // The tail array has latency() rows, matching the buffer filled above.
    py::array_t<float> result({static_cast<py::ssize_t>(latency()), py::ssize_t{2}});
    float* out = result.mutable_data();
    for (size_t i = 0; i < processed.size(); ++i) out[i] = static_cast<float>(processed[i]) / 32768.0f;
    return result;
  }

 private:
  std::unique_ptr<zelmar_stream, StreamDeleter> stream_;
};

// Lets unique_ptr free a float stream handle through the library's own free function.
struct FloatStreamDeleter {
  void operator()(zelmar_float_stream* s) const { zelmar_float_stream_free(s); }
};

// The real-time float stream: float32 audio of its rate and channels, in blocks of any size.
class FloatStream {
 public:
  // Validates rate, channels and max_frames before creating the stream, then gives each channel a
  // planar buffer of max_frames, the largest piece process hands to the library.
  FloatStream(int rate, int channels, const py::object& preset, size_t max_frames,
              const py::kwargs& fields)
      : channels_(channels), max_frames_(max_frames) {
    check_rate(rate);
    if (channels != 1 && channels != 2) {
      throw py::value_error("channels must be 1 or 2, got " + std::to_string(channels));
    }
    // Zero is refused because the piece loop in process would otherwise never advance.
    if (max_frames == 0) throw py::value_error("max_frames must be 1 or more");
    auto settings = make_settings(preset, py::none(), py::none(), fields);
    int status = ZELMAR_OK;
    stream_.reset(zelmar_float_stream_new(settings->handle(), rate, channels, max_frames, &status));
    check(status, "FloatStream");
    // One vector per channel, because the library stream takes separate channel pointers while
    // numpy audio is interleaved.
    planar_.assign(static_cast<size_t>(channels), std::vector<float>(max_frames));
  }

  size_t latency() const { return zelmar_float_stream_latency(stream_.get()); }

  // Blocks longer than max_frames go through in pieces of max_frames.
  py::array_t<float> process(const py::array& audio) {
    // Only float32 is accepted; unlike zelmar.process, float64 is not converted here.
    if (!is_float32(audio)) {
      throw py::type_error("FloatStream.process takes float32 audio, got " +
                           py::str(audio.dtype()).cast<std::string>() +
                           " (audio.astype(numpy.float32) converts it)");
    }
    const Shape shape = audio_shape(audio);
    // A 1-D block counts as one channel, so only a mono stream accepts it.
    if (shape.channels != channels_) {
      throw py::value_error("the stream has " + std::to_string(channels_) +
                            " channel(s); the audio has " + std::to_string(shape.channels));
    }
    const auto width = static_cast<size_t>(channels_);
    const auto* in = static_cast<const float*>(audio.data());
    py::array_t<float> result = new_like<float>(shape);
    float* out = result.mutable_data();
    {
      // The loop uses only member buffers and raw pointers, so it touches no Python objects while
      // the GIL is released.
      py::gil_scoped_release released;
      for (size_t done = 0; done < shape.frames;) {
        // Splits the block into pieces of at most max_frames: 10000 frames with max_frames 4096 go
        // through as 4096, 4096 and 1808.
        const size_t piece = std::min(max_frames_, shape.frames - done);
        // For mono, width - 1 is 0, so both pointers name the single channel buffer; for stereo
        // they are channels 0 and 1.
        float* pointers[2] = {planar_[0].data(), planar_[width - 1].data()};
        for (size_t i = 0; i < piece; ++i) {
          // Deinterleaves the piece. With stereo and done = 4096, piece frame 3 reads in[8198] and
          // in[8199].
          for (size_t c = 0; c < width; ++c) planar_[c][i] = in[(done + i) * width + c];
        }
        // The same pointers serve as input and output, so the planar buffers are processed in
        // place and then interleaved back into the result at the same offsets.
        zelmar_float_stream_process(stream_.get(), pointers, pointers, piece);
        for (size_t i = 0; i < piece; ++i) {
          for (size_t c = 0; c < width; ++c) out[(done + i) * width + c] = planar_[c][i];
        }
        done += piece;
      }
    }
    return result;
  }

  void set_settings(const py::object& preset, const py::kwargs& fields) {
    // Built like the constructor's settings: no loudness or true_peak keywords, only a preset and
    // named fields.
    auto settings = make_settings(preset, py::none(), py::none(), fields);
    check(zelmar_float_stream_set_settings(stream_.get(), settings->handle()), "set_settings");
  }

  void learn(bool on) {
    // ZELMAR_ERROR_INVALID is taken to mean learn(False) was called without a learning run in
    // progress.
    const int status = zelmar_float_stream_learn(stream_.get(), on ? 1 : 0);
    if (status == ZELMAR_ERROR_INVALID) throw py::value_error("learn(False) while not learning");
    check(status, "learn");
  }

  py::object curve() const {
    // A fresh array the library fills. On any non-OK status it is dropped and None is returned,
    // which the property's docstring gives as the flat case.
    py::array_t<float> curve(ZELMAR_CURVE_LENGTH);
    if (zelmar_float_stream_curve(stream_.get(), curve.mutable_data()) != ZELMAR_OK) {
      return py::none();
    }
    return curve;
  }

  void set_curve(const py::object& curve) {
    // forcecast converts a float64 array or a list to float32 before the length check.
    auto array = curve.cast<py::array_t<float, py::array::c_style | py::array::forcecast>>();
    if (array.ndim() != 1 || array.shape(0) != ZELMAR_CURVE_LENGTH) {
      throw py::value_error("curve must be 16384 values, as FloatStream.curve gives them");
    }
    const int status = zelmar_float_stream_set_curve(stream_.get(), array.data());
    if (status == ZELMAR_ERROR_INVALID) throw py::value_error("curve holds NaN or infinite values");
    check(status, "curve");
  }

  // Only the stream's state is reset; the planar buffers and max_frames are kept as they are.
  void reset() { zelmar_float_stream_reset(stream_.get()); }

 private:
  // The channel count fixed at construction; every block must match it.
  int channels_;
  // The largest piece handed to the library, and the length of each planar buffer.
  size_t max_frames_;
  std::unique_ptr<zelmar_float_stream, FloatStreamDeleter> stream_;
  // Per-channel scratch buffers, reused across process calls.
  std::vector<std::vector<float>> planar_;
};

}  // namespace

PYBIND11_MODULE(zelmar, m) {
  m.doc() =
      "zelmar: a two-band compressor with an automatic equalizer, tilt and limiter, on numpy "
      "arrays and sound files.\n\n"
      "Audio is laid out as soundfile reads it: shape (frames, channels), or 1-D for mono.\n"
      "float32 or float64 audio (1.0 is full scale) of 1 or 2 channels at any rate is converted\n"
      "to float stereo 44100 Hz, processed in float and converted back, never rounded to 16 bits\n"
      "(the program's float path); int16 stereo 44100 Hz audio is processed exactly as the\n"
      "zelmar2 program processes such a WAV file, bit for bit.\n\n"
      "Settings come as the program's words (preset='ZedeRU', '35 40 20 20', 'ADVANCED ...'),\n"
      "as named fields (auto_eq=25, gain_low=2.0, ...; see Settings.FIELDS) or as a Settings.\n"
      "threads=N shares one call's work among N threads (0: the cores the process may use;\n"
      "1 by default); the result is the same whatever N.\n\n"
      "    import soundfile, zelmar\n"
      "    audio, rate = soundfile.read('in.flac', dtype='float32')\n"
      "    out = zelmar.process(audio, rate, preset='ZedeRU', loudness=-14)\n"
      "    soundfile.write('out.flac', out, rate)\n";
  // __version__ is the library's own version string.
  m.attr("__version__") = zelmar_version();
  // Static so the translator lambda, which captures nothing, can reach it for the module's
  // lifetime. It derives from RuntimeError, so `except RuntimeError` also catches zelmar.Error.
  static py::exception<Failure> error(m, "Error", PyExc_RuntimeError);
  // Only Failure is handled; any other exception escapes this try and is left to pybind11's other
  // translators.
  py::register_exception_translator([](std::exception_ptr pointer) {
    try {
      if (pointer) std::rethrow_exception(pointer);
    } catch (const Failure& failure) {
      // args becomes (text, status), so e.args[1] is the status code.
      PyErr_SetObject(error.ptr(), py::make_tuple(failure.text, failure.status).ptr());
    }
  });

  // The shared_ptr holder lets make_settings hand back the caller's own Settings unchanged and
  // keep it alive during processing.
  py::class_<Settings, std::shared_ptr<Settings>>(
      m, "Settings",
      "Processing settings. Settings(preset=None, **fields): preset is the program's words after\n"
      "its output name, as a string or a list ('ZedeRU', 'ZedeRU 120', '50 40 30 30',\n"
      "'ADVANCED 35 40 20 100 60 40 20 35 60 60 50 1 0'); fields are set by name afterwards\n"
      "(see FIELDS). Every word must be a number but the first, which may also be 'ZedeRU' or\n"
      "'ADVANCED': anything else raises ValueError. repr() is the settings summary the program\n"
      "prints.")
      .def(py::init([](const py::object& preset, const py::kwargs& fields) {
             // loudness and true_peak are passed as None here, so they can only arrive among the
             // named fields.
             return make_settings(preset, py::none(), py::none(), fields);
           }),
           py::arg("preset") = py::none())
      .def_static("from_command_line", [](const py::object& words) {
             auto settings = std::make_shared<Settings>();
             // true skips the word screening, so an unknown word reaches the library and is read
             // as the program reads it.
             settings->set_words(split_words(words), true);
             return settings;
           }, py::arg("words"),
           "The settings of the program's words after its output name, read exactly as the\n"
           "program reads them: an unknown word counts as 0 there, where Settings() refuses it.")
      .def("__getitem__", &Settings::get, py::arg("name"),
           "A field's value (None for an unset loudness or true_peak). KeyError for other names.")
      .def("__setitem__", &Settings::set, py::arg("name"), py::arg("value"),
           "Sets a field. KeyError for an unknown name, ValueError for a value out of range.")
      .def("__repr__", &Settings::summary)
      .def_property_readonly("summary", &Settings::summary, "The settings summary lines.")
      .def("fields", [](const Settings& s) {
             py::dict d;
             // Built by reading each name through get, so unset loudness and true_peak appear as
             // None.
             for (const char* name : kFieldNames) d[name] = s.get(name);
             return d;
           }, "Every field and its value, as a dict.")
      .def_property_readonly_static("FIELDS", [](const py::object&) {
        // A new tuple of kFieldNames is built on each access to Settings.FIELDS.
        py::tuple names(std::size(kFieldNames));
        for (size_t i = 0; i < std::size(kFieldNames); ++i) names[i] = kFieldNames[i];
        return names;
      });

  // Everything after sample_rate is keyword-only, and any other keyword lands in the **fields
  // kwargs.
  m.def("process", &process, py::arg("audio"), py::arg("sample_rate"), py::kw_only(),
        py::arg("preset") = py::none(), py::arg("loudness") = py::none(),
        py::arg("true_peak") = py::none(),
        "process(audio, sample_rate, *, preset=None, loudness=None, true_peak=None, **fields)\n\n"
        "Returns the processed audio as a new array of the input's shape: float32 or float64 as\n"
        "the input, float32 for int16 input.\n\n"
        "audio: numpy array, float32 or float64 (any rate, 1 or 2 channels; the float path,\n"
        "  processed as float32) or int16 (stereo at 44100 Hz, the exact path: the result times\n"
        "  32768 is the program's output, bit for bit).\n"
        "  Shape (frames, channels) or 1-D for mono; C-contiguous.\n"
        "sample_rate: Hz, 1000..768000.\n"
        "preset: the program's settings words ('ZedeRU', '35 40 20 ...', 'ADVANCED ...') or a\n"
        "  Settings; fields: named settings on top (auto_eq=25, ...).\n"
        "loudness: integrated loudness to reach, -70..-5 LUFS (brings a -1 dBTP ceiling).\n"
        "true_peak: true-peak ceiling, -9..0 dBTP.\n\n"
        "Raises TypeError for another dtype, ValueError for a wrong shape, rate, a\n"
        "non-contiguous array, NaN or infinite samples or bad settings. The GIL is released\n"
        "while processing.");
  // Takes the same keyword-only settings arguments as process, plus report.
  m.def("process_file", &process_file, py::arg("input_path"), py::arg("output_path"),
        py::kw_only(), py::arg("preset") = py::none(), py::arg("loudness") = py::none(),
        py::arg("true_peak") = py::none(), py::arg("report") = py::none(),
        "process_file(input_path, output_path, *, preset=None, loudness=None, true_peak=None, "
        "report=None, **fields)\n\n"
        "Processes a sound file into another, exactly as the zelmar2 program does (every format\n"
        "it reads; the output's format from its extension); report: a processing report's file\n"
        "name ending in .html or .json, as the program's --report. Raises zelmar.Error (args: message,\n"
        "status: the program's exit code) when the run fails. The GIL is released meanwhile.");
  // No settings here: measure only reads the audio, so it takes no preset or fields.
  m.def("measure", &measure, py::arg("audio"), py::arg("sample_rate"),
        "measure(audio, sample_rate) -> dict\n\n"
        "Loudness after EBU R 128 of float32 or int16 audio (1 or 2 channels), as the program's\n"
        "report gives it: integrated_lufs, range_lu, true_peak_dbtp, sample_peak_dbfs,\n"
        "max_short_term_lufs; None where there is no measurement (silence, too short).");
  // preset is keyword-only; other keywords become settings fields, such as auto_eq.
  m.def("survey", &survey, py::arg("audio"), py::kw_only(), py::arg("preset") = py::none(),
        "survey(audio, *, preset=None, **fields) -> float32 array of 16384\n\n"
        "The equalizer's curve of int16 stereo 44100 Hz audio for the settings' equalizer\n"
        "strength (auto_eq >= 1), for Processor(curve=...).");
  // No holder is named, so each Processor is owned by its Python object.
  py::class_<Processor>(
      m, "Processor",
      "Processor(preset=None, *, curve=None, **fields): a streaming processor of int16 stereo\n"
      "44100 Hz audio. process(block) takes any number of frames, shape (n, 2), and returns as\n"
      "many (float32, as process() gives them), delayed by `latency` frames; finish() returns\n"
      "the last `latency` frames. Everything it returns after the first `latency` frames is\n"
      "process() of the whole sound (with the equalizer on: with the curve given, surveyed\n"
      "beforehand by zelmar.survey, starting from silence).")
      .def(py::init([](const py::object& preset, const py::object& curve, const py::kwargs& f) {
             // The factory returns a raw pointer created with new, which pybind11 takes ownership
             // of.
             return new Processor(preset, curve, f);
           }),
           py::arg("preset") = py::none(), py::kw_only(), py::arg("curve") = py::none())
      .def_property_readonly("latency", &Processor::latency, "The delay in frames.")
      .def("process", &Processor::process, py::arg("block"))
      .def("finish", &Processor::finish);
  // Like Processor, each FloatStream is owned by its Python object.
  py::class_<FloatStream>(
      m, "FloatStream",
      "FloatStream(sample_rate, channels, preset=None, *, max_frames=4096, **fields): a real-time\n"
      "processor of float32 audio of 1 or 2 channels at any rate. process(block) takes a block of\n"
      "any size, shape (frames, channels) or 1-D for mono, and returns as many frames: what the\n"
      "float path (zelmar.process) gives for everything fed, delayed by `latency` frames, with\n"
      "the loudness settings left out. NaN and infinite samples count as silence. The equalizer\n"
      "is flat until learn(True) ... learn(False) has surveyed what passed, or a curve is set.")
      .def(py::init([](int rate, int channels, const py::object& preset, size_t max_frames,
                       const py::kwargs& f) {
             // max_frames defaults to 4096 and is keyword-only; the constructor refuses 0.
             return new FloatStream(rate, channels, preset, max_frames, f);
           }),
           py::arg("sample_rate"), py::arg("channels"), py::arg("preset") = py::none(),
           py::kw_only(), py::arg("max_frames") = 4096)
      .def_property_readonly("latency", &FloatStream::latency,
                             "The delay in frames, the same for the stream's life.")
      .def("process", &FloatStream::process, py::arg("block"),
           "Processes a float32 block; returns a new array of its shape. The GIL is released.")
      .def("set_settings", &FloatStream::set_settings, py::arg("preset") = py::none(),
           "set_settings(preset=None, **fields): new settings from the next window on.")
      .def("learn", &FloatStream::learn, py::arg("on"),
           "learn(True) starts surveying what passes; learn(False) makes the equalizer's curve\n"
           "from it, used from the next window (ValueError when not learning).")
      .def_property("curve", &FloatStream::curve, &FloatStream::set_curve,
                    "The equalizer curve in use (16384 float32 values), None while it is flat;\n"
                    "set it to one saved before.")
      .def("reset", &FloatStream::reset,
           "Forgets the sound so far, as a new stream; keeps the settings and the curve.");
}
