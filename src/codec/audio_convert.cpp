#include "codec/audio_convert.h"

#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "dsp/loudness/k_weighted_meter.h"
#include "dsp/loudness/oversampled_peaks.h"
#include "dsp/loudness/loudness_stage.h"
#include "dsp/quantize.h"
#include "dsp/samples.h"
#include "io/posix_file.h"
#include "codec/m4a/m4a_reader.h"
#include "codec/m4a/m4a_writer.h"

namespace zelmar {
namespace {

constexpr size_t kChunkFrames = 8192;  // frames per read and per write
// Lossy encoders' settings on libsndfile's 0..1 scales (see README).
constexpr double kMp3CompressionLevel = 0.2;      // LAME variable bit rate, about -V 2
constexpr double kVorbisQuality = 0.6;            // Vorbis -q 5, about 160 kbit/s for stereo
constexpr double kOpusCompressionLevel = 0.75;   // about 130 to 140 kbit/s for stereo
constexpr int kOpusRate = 48000;
constexpr int kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Closes a libsndfile handle when it goes out of scope.
struct SoundFile {
  SNDFILE* handle = nullptr;
  SoundFile() = default;
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
  ~SoundFile() {
    if (handle != nullptr) sf_close(handle);
  }
  // Closes now; returns libsndfile's error number of closing (which writes the last data and the
  // header), 0 when it worked.
  int close() {
    const int result = sf_close(handle);
    handle = nullptr;
    return result;
  }
};

// libsoxr's quality recipes: its very high quality for float sound, which keeps the sound far
// below what 24-bit samples resolve, and its default high quality, which 16-bit sound has always had.
constexpr unsigned long kFloatQuality = SOXR_VHQ;
constexpr unsigned long k16BitQuality = SOXR_HQ;

// Streams frames of `channels` interleaved floats from one rate to another with libsoxr at the
// given quality recipe; passes them through unchanged when the rates are equal.
class RateChanger {
 public:
  RateChanger(int from_rate, int to_rate, int channels, unsigned long quality)
      : ratio_(static_cast<double>(to_rate) / from_rate), channels_(static_cast<size_t>(channels)) {
    if (from_rate == to_rate) return;
    // Null input/output and runtime specifications: interleaved 32-bit floats, one thread.
    const soxr_quality_spec_t quality_spec = soxr_quality_spec(quality, 0);
    resampler_ = soxr_create(from_rate, to_rate, static_cast<unsigned>(channels), &error_, nullptr,
                             &quality_spec, nullptr);
  }
  ~RateChanger() {
    if (resampler_ != nullptr) soxr_delete(resampler_);
  }
  RateChanger(const RateChanger&) = delete;
  RateChanger& operator=(const RateChanger&) = delete;

  const char* error() const { return error_; }

  // Interleaved frames that came out of process, valid until its next call.
  struct Output {
    const float* data;
    size_t frames;
  };

  // Feeds `frames` frames (none with a null `input`: the end of the input, which drains the
  // resampler) and returns the frames that came out: the input itself when the rates are equal,
  // else the resampler's work, copied together only when it took more than one call.
  Output process(const float* input, size_t frames) {
    if (resampler_ == nullptr) return {input, input != nullptr ? frames : 0};
    produced_.clear();
    size_t consumed = 0;
    for (bool first = true;; first = false) {
      const size_t room = static_cast<size_t>(static_cast<double>(frames - consumed) * ratio_) + 512;
      if (scratch_.size() < room * channels_) scratch_.resize(room * channels_);
      size_t taken = 0;
      size_t made = 0;
      const float* from = input != nullptr ? input + consumed * channels_ : nullptr;
      error_ = soxr_process(resampler_, from, input != nullptr ? frames - consumed : 0, &taken,
                            scratch_.data(), room, &made);
      if (error_ != nullptr) return {produced_.data(), 0};
      consumed += taken;
      const bool input_done = input == nullptr || consumed >= frames;
      const bool done = input_done && made < room && (input != nullptr || made == 0);
      if (first && done) return {scratch_.data(), made};
      produced_.insert(produced_.end(), scratch_.begin(),
                       scratch_.begin() + static_cast<ptrdiff_t>(made * channels_));
      if (done) return {produced_.data(), produced_.size() / channels_};
    }
  }

 private:
  double ratio_;
  size_t channels_;
  soxr_t resampler_ = nullptr;
  soxr_error_t error_ = nullptr;
  std::vector<float> produced_;
  std::vector<float> scratch_;
};

std::string channel_text(int channels) {
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

const char* container_name(int format) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: return "WAV";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_AU: return "AU";
    case SF_FORMAT_RAW: return "raw";
    case SF_FORMAT_W64: return "W64";
    case SF_FORMAT_RF64: return "RF64";
    case SF_FORMAT_CAF: return "CAF";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_OGG:
      if (subtype == SF_FORMAT_VORBIS) return "Ogg Vorbis";
      if (subtype == SF_FORMAT_OPUS) return "Ogg Opus";
      if (subtype == SF_FORMAT_FLAC) return "Ogg FLAC";
      return "Ogg";
    case SF_FORMAT_MPEG:
      if (subtype == SF_FORMAT_MPEG_LAYER_I) return "MPEG Layer I";
      if (subtype == SF_FORMAT_MPEG_LAYER_II) return "MPEG Layer II";
      return "MP3";
    default: return "audio";
  }
}

// The depth token (see SoundShape) and the reader's name of a libsndfile subtype.
struct Depth {
  const char* token;
  const char* text;  // empty for compressed formats
};

Depth depth_of(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return {"8", "8-bit"};
    case SF_FORMAT_PCM_16: return {"16", "16-bit"};
    case SF_FORMAT_PCM_24: return {"24", "24-bit"};
    case SF_FORMAT_PCM_32: return {"32", "32-bit"};
    case SF_FORMAT_FLOAT: return {"float", "32-bit float"};
    case SF_FORMAT_DOUBLE: return {"double", "64-bit float"};
    case SF_FORMAT_ULAW: return {"none", "mu-law"};
    case SF_FORMAT_ALAW: return {"none", "A-law"};
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM: return {"none", "ADPCM"};
    default: return {"none", ""};
  }
}

// "FORMAT, RATE Hz, N channel[s][, DEPTH]".
std::string describe(const SF_INFO& info) {
  std::string text = std::string(container_name(info.format)) + ", " +
                     std::to_string(info.samplerate) + " Hz, " + channel_text(info.channels);
  const Depth depth = depth_of(info.format);
  if (depth.text[0] != '\0') text += std::string(", ") + depth.text;
  return text;
}

// "M4A AAC, RATE Hz, N channel[s]" or "M4A ALAC, RATE Hz, N channel[s], DEPTH".
std::string describe_m4a(bool alac, int bits, const SF_INFO& info) {
  std::string text = std::string(alac ? "M4A ALAC" : "M4A AAC") + ", " +
                     std::to_string(info.samplerate) + " Hz, " + channel_text(info.channels);
  if (alac) text += ", " + std::to_string(bits) + "-bit";
  return text;
}

// round(frames x to / from), in parts so that no product overflows.
int64_t scaled_frames(int64_t frames, int from_rate, int to_rate) {
  const int64_t whole = frames / from_rate;
  const int64_t rest = frames % from_rate;
  return whole * to_rate + (rest * to_rate + from_rate / 2) / from_rate;
}

constexpr double kScale16 = 32768.0;
// Float samples beyond this are clipped to it (+96 dBFS): no sound comes near, and the
// processing's transforms and gains stay far from the largest float.
constexpr float kLargestFloatSample = 65536.0f;

// A decoded float as the float path takes it: NaN as silence, clipped to +/-kLargestFloatSample.
float canonical_float(float value) {
  if (std::isnan(value)) return 0.0f;
  return std::clamp(value, -kLargestFloatSample, kLargestFloatSample);
}

// Collects canonical frames (stereo floats) as samples of `type` (16-bit ones rounded) and writes
// them to a descriptor, keeping exactly `wanted` frames: later ones are dropped, missing ones
// become silence at the end.
class CanonicalWriter {
 public:
  CanonicalWriter(int fd, SampleType type, int64_t wanted) : fd_(fd), type_(type), wanted_(wanted) {}

  bool add(const float* stereo, size_t frames) {
    const auto room = static_cast<size_t>(std::max<int64_t>(0, wanted_ - written_));
    frames = std::min(frames, room);
    written_ += static_cast<int64_t>(frames);
    if (type_ == SampleType::float32) {
      floats_.resize(frames * 2);
      for (size_t i = 0; i < frames * 2; ++i) floats_[i] = canonical_float(stereo[i]);
      return write_fully(fd_, floats_.data(), floats_.size() * sizeof(float));
    }
    samples_.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i) {
      samples_[i] = static_cast<int16_t>(quantize(stereo[i], kScale16));
    }
    return write_fully(fd_, samples_.data(), samples_.size() * sizeof(int16_t));
  }

  bool finish() {
    const std::vector<float> silence(kChunkFrames * 2, 0.0f);
    while (written_ < wanted_) {
      if (!add(silence.data(), kChunkFrames)) return false;
    }
    return true;
  }

 private:
  int fd_;
  SampleType type_;
  int64_t wanted_;
  int64_t written_ = 0;
  std::vector<int16_t> samples_;
  std::vector<float> floats_;
};

// Mono becomes two equal channels; stereo passes.
const float* as_stereo(const float* frames, size_t count, int channels,
                       std::vector<float>& stereo) {
  if (channels == 2) return frames;
  stereo.resize(count * 2);
  for (size_t i = 0; i < count; ++i) stereo[2 * i] = stereo[2 * i + 1] = frames[i];
  return stereo.data();
}

// True when fewer frames were decoded than the file's header announced. MP3 headers without a
// frame count give an estimate from the bit rate, so lossy files are allowed 1 % less.
bool is_cut_short(const SF_INFO& info, int64_t decoded) {
  if (info.frames <= 0 || info.frames == SF_COUNT_MAX) return false;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  const bool lossy = subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
                     (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  const int64_t allowed = lossy ? info.frames / 100 : 0;
  return decoded + allowed < info.frames;
}

void report_decode_failure(std::FILE* messages, const char* name, const char* reason) {
  std::fprintf(messages, "Input file '%s' could not be decoded: %s\n", name, reason);
}

void report_temporary_write_failure(std::FILE* messages) {
  std::fprintf(messages, "Could not write the temporary sound file: %s\n", std::strerror(errno));
}

// The MP4 reader and writer, where the program has them (the M4A helper).
M4aCodecs g_m4a_codecs;
const std::string kNoM4aCodecs = std::string("M4A is read and written by ") + CODEC_M4A_HELPER_NAME;

// An input being decoded, by libsndfile or the MP4 reader: its shape, and its frames as
// interleaved floats.
struct OpenedInput {
  int rate = 0;
  int channels = 0;
  int64_t frames = 0;  // as its header declares them; 0 when unknown
  bool pcm_16_bits = false;
  bool alac = false;
  const char* depth = "none";
  std::string description;  // "FORMAT, RATE Hz, N channel[s][, DEPTH]"
  // Up to `count` frames; 0 at the end, -1 on failure.
  std::function<int64_t(float* frames, size_t count)> read;
  // After the last read: why the decode failed, given the frames decoded; empty when it did not.
  std::function<std::string(int64_t decoded)> failure;
};

OpenedInput sound_file_input(SNDFILE* file, const SF_INFO& info) {
  OpenedInput input;
  input.rate = info.samplerate;
  input.channels = info.channels;
  input.frames = info.frames == SF_COUNT_MAX ? 0 : info.frames;
  input.pcm_16_bits = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  input.depth = depth_of(info.format).token;
  input.description = describe(info);
  input.read = [file](float* frames, size_t count) {
    return static_cast<int64_t>(sf_readf_float(file, frames, static_cast<sf_count_t>(count)));
  };
  input.failure = [file, info](int64_t decoded) -> std::string {
    if (sf_error(file) != SF_ERR_NO_ERROR) return sf_strerror(file);
    if (is_cut_short(info, decoded)) {
      return "it ends after " + std::to_string(decoded) + " of its " + std::to_string(info.frames) +
             " frames";
    }
    return "";
  };
  return input;
}

OpenedInput mp4_input(M4aReader& reader) {
  OpenedInput input;
  input.rate = reader.rate();
  input.channels = reader.channels();
  input.frames = reader.declared_frames();
  input.alac = std::strcmp(reader.depth_token(), "none") != 0;
  // 16-bit ALAC's samples are kept as they are, as a 16-bit WAV's are.
  input.pcm_16_bits = std::strcmp(reader.depth_token(), "16") == 0;
  input.depth = reader.depth_token();
  input.description = reader.description();
  input.read = [&reader](float* frames, size_t count) { return reader.read(frames, count); };
  input.failure = [&reader](int64_t) { return reader.error(); };
  return input;
}

// --- encoding ------------------------------------------------------------------------------------

int major_format(OutputFormat format) {
  switch (format) {
    case OutputFormat::wav: return SF_FORMAT_WAV;
    case OutputFormat::raw: return SF_FORMAT_RAW | SF_ENDIAN_LITTLE;
    case OutputFormat::flac: return SF_FORMAT_FLAC;
    case OutputFormat::mp3: return SF_FORMAT_MPEG;
    case OutputFormat::ogg_vorbis:
    case OutputFormat::ogg_opus: return SF_FORMAT_OGG;
    case OutputFormat::aiff: return SF_FORMAT_AIFF;
    case OutputFormat::caf: return SF_FORMAT_CAF;
    case OutputFormat::w64: return SF_FORMAT_W64;
    case OutputFormat::rf64: return SF_FORMAT_RF64;
    case OutputFormat::au: return SF_FORMAT_AU;
    case OutputFormat::m4a:
    case OutputFormat::alac: break;  // written by the MP4 writer, not libsndfile
  }
  return SF_FORMAT_WAV;
}

int pcm_subtype(const std::string& depth, OutputFormat format) {
  // WAV's 8-bit samples are unsigned; every other container's are signed.
  const bool unsigned_bytes = format == OutputFormat::wav || format == OutputFormat::w64 ||
                              format == OutputFormat::rf64;
  if (depth == "8") return unsigned_bytes ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
  if (depth == "24") return SF_FORMAT_PCM_24;
  if (depth == "32") return SF_FORMAT_PCM_32;
  if (depth == "float") return SF_FORMAT_FLOAT;
  if (depth == "double") return SF_FORMAT_DOUBLE;
  return SF_FORMAT_PCM_16;
}

// The rate written: the target's, except where the format allows only some rates.
int output_rate(OutputFormat format, int rate) {
  if (format == OutputFormat::ogg_opus) {
    const int opus_rates[] = {8000, 12000, 16000, 24000, kOpusRate};
    return std::find(std::begin(opus_rates), std::end(opus_rates), rate) != std::end(opus_rates)
               ? rate
               : kOpusRate;
  }
  if (format == OutputFormat::m4a) return aac_rate_for(rate);
  if (format == OutputFormat::mp3) {
    for (const int allowed : kMp3Rates) {
      if (allowed >= rate) return allowed;
    }
    return kMp3Rates[std::size(kMp3Rates) - 1];
  }
  return rate;
}

// The full libsndfile format for the request: the target depth where the container takes it,
// else 24-bit, else 16-bit; the codec for lossy formats. 0 when nothing fits.
int choose_format(const EncodeRequest& request, SF_INFO& info) {
  const int major = major_format(request.format);
  int candidates[3] = {pcm_subtype(request.target.depth, request.format), SF_FORMAT_PCM_24,
                       SF_FORMAT_PCM_16};
  if (request.format == OutputFormat::mp3) candidates[0] = SF_FORMAT_MPEG_LAYER_III;
  if (request.format == OutputFormat::ogg_vorbis) candidates[0] = SF_FORMAT_VORBIS;
  if (request.format == OutputFormat::ogg_opus) candidates[0] = SF_FORMAT_OPUS;
  for (const int subtype : candidates) {
    info.format = major | subtype;
    if (sf_format_check(&info)) return info.format;
  }
  return 0;
}

void set_lossy_quality(SNDFILE* file, OutputFormat format) {
  double level = 0.0;
  switch (format) {
    case OutputFormat::mp3: {
      int mode = SF_BITRATE_MODE_VARIABLE;
      sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
      level = kMp3CompressionLevel;
      sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
      break;
    }
    case OutputFormat::ogg_vorbis:
      level = kVorbisQuality;
      sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &level, sizeof level);
      break;
    case OutputFormat::ogg_opus:
      level = kOpusCompressionLevel;
      sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
      break;
    default: break;
  }
}

// The bits of a libsndfile format's integer samples; 0 for floats, -1 for lossy codecs.
int sample_bits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return 0;
    default: return -1;
  }
}

// ALAC's depth for a target depth: 24 bits for anything deeper than 16.
int alac_bits(const std::string& depth) {
  return depth == "24" || depth == "32" || depth == "float" || depth == "double" ? 24 : 16;
}

// Where encoded frames go: a libsndfile handle or the MP4 writer.
struct EncodedFile {
  SNDFILE* sound_file = nullptr;
  M4aWriter* m4a = nullptr;

  bool write(const int32_t* frames, size_t count) const {
    if (m4a != nullptr) return m4a->add_integers(frames, count);
    return sf_writef_int(sound_file, frames, static_cast<sf_count_t>(count)) ==
           static_cast<sf_count_t>(count);
  }
  bool write(const float* frames, size_t count) const {
    if (m4a != nullptr) return m4a->add_floats(frames, count);
    return sf_writef_float(sound_file, frames, static_cast<sf_count_t>(count)) ==
           static_cast<sf_count_t>(count);
  }
};

// Writes float frames in the output's own terms: integer samples of `bits` by rounding, with TPDF
// dither at 16 bits or fewer when `dither` is set (passed on left-aligned in 32 bits, which
// libsndfile and ALAC store exactly), floats as they are (`bits` 0), and values clipped to -1..1
// for the lossy encoders (`bits` -1). Can also give the frames as written, as floats (1.0 full
// scale): the integers' values, or what the encoder was given.
class EncodedWriter {
 public:
  EncodedWriter(EncodedFile file, int bits, int channels, bool dither)
      : file_(file), channels_(static_cast<size_t>(channels)), bits_(bits) {
    dither_ = dither && bits_ > 0 && bits_ <= kMostDitheredBits;
  }

  // Writes `count` frames; when `as_written` is not null, it receives them as written.
  bool add(const float* frames, size_t count, std::vector<float>* as_written = nullptr) {
    if (count == 0) return true;
    const size_t values = count * channels_;
    bool put = false;
    if (bits_ > 0) {
      integers_.resize(values);
      if (dither_ && bits_ == 16) {
        // The common case, rounded in stretches side by side: the same integers, in less time.
        dither_to_16_bits(frames, values, dither_source_, integers_.data());
      } else {
        round_to_integers(frames, values);
      }
      put = file_.write(integers_.data(), count);
      if (as_written != nullptr) {
        as_written->resize(values);
        for (size_t i = 0; i < values; ++i) {
          (*as_written)[i] = static_cast<float>(static_cast<double>(integers_[i]) / 2147483648.0);
        }
      }
    } else {
      floats_.assign(frames, frames + values);
      if (bits_ < 0) {
        for (float& value : floats_) value = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
      }
      put = file_.write(floats_.data(), count);
      if (as_written != nullptr) *as_written = floats_;
    }
    return put;
  }

 private:
  // The integers of `values` samples into integers_, one by one, left-aligned.
  void round_to_integers(const float* frames, size_t values) {
    const int shift = 32 - bits_;
    const double scale = integer_scale(bits_);
    for (size_t i = 0; i < values; ++i) {
      double offset = 0.0;
      if (dither_) {
        // A sample already on the grid (digital silence above all) needs no rounding and so no
        // dither; the generator moves on all the same.
        offset = dither_source_.next();
        if (on_grid(frames[i], scale)) offset = 0.0;
      }
      const int32_t value = quantize(frames[i], scale, offset);
      integers_[i] = static_cast<int32_t>(static_cast<uint32_t>(value) << shift);
    }
  }

  // Deeper samples resolve far below any dither's benefit: they are rounded.
  static constexpr int kMostDitheredBits = 16;
  EncodedFile file_;
  size_t channels_;
  int bits_ = 16;
  bool dither_ = false;
  Dither dither_source_;
  std::vector<int32_t> integers_;
  std::vector<float> floats_;
};

// Reads and drops `count` bytes of a stream, through `scratch`. False on a read error or an early
// end.
bool skip_bytes(int fd, int64_t count, std::vector<unsigned char>& scratch) {
  while (count > 0) {
    const auto piece = static_cast<size_t>(std::min<int64_t>(count, scratch.size()));
    const ptrdiff_t got = read_fully(fd, scratch.data(), piece);
    if (got != static_cast<ptrdiff_t>(piece)) {
      if (got >= 0) errno = EIO;
      return false;
    }
    count -= static_cast<int64_t>(piece);
  }
  return true;
}

// One pass over the sound an encode writes: the canonical frames of the request read, mixed down
// for a mono target, resampled to `rate` and kept to exactly `wanted` frames (cut, or completed
// with silence), handed to `sink` piece by piece. Every pass gives the same frames. False after a
// failure, reported on `messages` (or by the sink).
bool pass_over_canonical(const EncodeRequest& request, int rate, int channels, int64_t wanted,
                         const FrameSink& sink, const char* name, std::FILE* messages) {
  const bool floats = request.source_type == SampleType::float32;
  RateChanger resampler(CANONICAL_RATE, rate, channels, floats ? kFloatQuality : k16BitQuality);
  const auto fail = [&](const char* reason) {
    std::fprintf(messages, "Output file '%s' could not be written: %s\n", name, reason);
    return false;
  };
  if (resampler.error() != nullptr) return fail(resampler.error());
  const int64_t frame_bytes = 2 * sample_bytes(request.source_type);
  std::vector<unsigned char> bytes(kChunkFrames * static_cast<size_t>(frame_bytes));
  std::vector<float> stereo(kChunkFrames * 2);
  std::vector<float> mono(kChunkFrames);
  // Float sound is read straight into `stereo`, 16-bit sound into `bytes` first.
  unsigned char* reading = floats ? reinterpret_cast<unsigned char*>(stereo.data()) : bytes.data();
  // A pipe (the processing still writing it) is read as it comes, once: the frames from OFFSET on.
  const bool stream = seek_file(request.source_fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
  if (stream && !skip_bytes(request.source_fd, request.source_offset, bytes)) {
    std::fprintf(messages, "Could not read the processed sound: %s\n", std::strerror(errno));
    return false;
  }
  int64_t given = 0;
  const auto give = [&](const float* piece, size_t count) {
    count = static_cast<size_t>(std::clamp<int64_t>(wanted - given, 0, static_cast<int64_t>(count)));
    given += static_cast<int64_t>(count);
    return count == 0 || sink(piece, count);
  };
  for (int64_t done = 0;;) {
    const auto count =
        static_cast<size_t>(std::min<int64_t>(kChunkFrames, request.source_frames - done));
    if (count > 0) {
      const auto piece = static_cast<ptrdiff_t>(static_cast<int64_t>(count) * frame_bytes);
      const ptrdiff_t got =
          stream ? read_fully(request.source_fd, reading, static_cast<size_t>(piece))
                 : read_fully_at(request.source_fd, reading, static_cast<size_t>(piece),
                                 request.source_offset + done * frame_bytes);
      if (got != piece) {
        if (got >= 0) errno = EIO;  // the sound ended early
        std::fprintf(messages, "Could not read the processed sound: %s\n", std::strerror(errno));
        return false;
      }
      if (!floats) {
        for (size_t i = 0; i < 2 * count; ++i) {
          int16_t sample = 0;
          std::memcpy(&sample, bytes.data() + 2 * i, sizeof sample);
          stereo[i] = sample16_to_float(sample);
        }
      }
      if (channels == 1) {
        for (size_t i = 0; i < count; ++i) mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
      }
      done += static_cast<int64_t>(count);
    }
    const float* frames = channels == 2 ? stereo.data() : mono.data();
    const RateChanger::Output out = resampler.process(count > 0 ? frames : nullptr, count);
    if (resampler.error() != nullptr) return fail(resampler.error());
    if (!give(out.data, out.frames)) return false;
    if (count == 0) break;
  }
  const std::vector<float> silence(kChunkFrames * static_cast<size_t>(channels), 0.0f);
  while (given < wanted) {
    if (!give(silence.data(), kChunkFrames)) return false;
  }
  return true;
}

bool is_lossy(OutputFormat format) {
  return format == OutputFormat::mp3 || format == OutputFormat::ogg_vorbis ||
         format == OutputFormat::ogg_opus || format == OutputFormat::m4a;
}

// The highest true peak a lossy file may carry before its decoded sound is likely to clip.
constexpr double kLossyPeakLimitDbtp = -1.0;

}  // namespace

void use_m4a_codecs(const M4aCodecs& codecs) { g_m4a_codecs = codecs; }

int decode_to_canonical(int input_fd, const char* name, int output_fd, CanonicalSamples samples,
                        SoundShape& shape, std::FILE* messages, bool measure_loudness) {
  if (seek_file(input_fd, 0, SEEK_SET) != 0) {
    report_decode_failure(messages, name, std::strerror(errno));
    return EXIT_INPUT_FAILED;
  }
  unsigned char head[12];
  const ptrdiff_t head_bytes = read_fully_at(input_fd, head, sizeof head, 0);
  SoundFile sound_file;
  std::unique_ptr<M4aReader> mp4;
  OpenedInput input;
  if (head_bytes > 0 && looks_like_mp4(head, static_cast<size_t>(head_bytes))) {
    if (g_m4a_codecs.make_reader == nullptr) {
      report_decode_failure(messages, name, kNoM4aCodecs.c_str());
      return EXIT_INPUT_FAILED;
    }
    mp4 = g_m4a_codecs.make_reader();
    if (!mp4->open(input_fd)) {
      report_decode_failure(messages, name, mp4->error().c_str());
      return EXIT_INPUT_FAILED;
    }
    input = mp4_input(*mp4);
  } else {
    SF_INFO info{};
    sound_file.handle = sf_open_fd(input_fd, SFM_READ, &info, SF_FALSE);
    if (sound_file.handle == nullptr) {
      report_decode_failure(messages, name, sf_strerror(nullptr));
      return EXIT_INPUT_FAILED;
    }
    input = sound_file_input(sound_file.handle, info);
  }
  if (input.channels > 2) {
    std::fprintf(messages,
                 "Input file '%s' has %d channels; only mono and stereo are processed. Downmix it "
                 "first, e.g. ffmpeg -i '%s' -ac 2 stereo.flac\n",
                 name, input.channels, name);
    return EXIT_INPUT_FAILED;
  }
  if (input.channels < 1) {
    report_decode_failure(messages, name, "it has no channels");
    return EXIT_INPUT_FAILED;
  }
  // A header claiming 1 Hz would turn a few bytes into gigabytes.
  if (input.rate < ZELMAR_LOWEST_RATE || input.rate > ZELMAR_HIGHEST_RATE) {
    const std::string reason = "its sample rate of " + std::to_string(input.rate) +
                               " Hz is outside " + std::to_string(ZELMAR_LOWEST_RATE) + " to " +
                               std::to_string(ZELMAR_HIGHEST_RATE) + " Hz";
    report_decode_failure(messages, name, reason.c_str());
    return EXIT_INPUT_FAILED;
  }
  // Only a 16-bit stereo 44,100 Hz input keeps its samples as they are: everything else stays
  // float, so that nothing is rounded to 16 bits before the output's own quantisation.
  const bool keeps_16_bits = samples == CanonicalSamples::automatic && input.pcm_16_bits &&
                             input.channels == 2 && input.rate == CANONICAL_RATE;
  const SampleType type = keeps_16_bits ? SampleType::int16 : SampleType::float32;
  const int64_t frame_bytes = 2 * sample_bytes(type);
  std::fprintf(messages, "converting %s (%s) to %s stereo 44100 Hz\n", name,
               input.description.c_str(), keeps_16_bits ? "16-bit" : "float");

  // On a pipe (the program surveying the sound as it comes) the header cannot be written again at
  // the end: it announces the length the input's own header gives, as far as that is known.
  const bool to_pipe = seek_file(output_fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
  const bool length_known = input.frames > 0 && input.frames < (int64_t{1} << 40);
  unsigned char header[CANONICAL_HEADER_BYTES];
  canonical_header(header, type,
                   length_known
                       ? scaled_frames(input.frames, input.rate, CANONICAL_RATE) * frame_bytes
                       : 0);
  if (!write_fully(output_fd, header, sizeof header)) {
    report_temporary_write_failure(messages);
    return EXIT_WRITE_FAILED;
  }
  // The canonical length follows from the frames actually decoded, known only at the end, so
  // the frames go through the resampler first and are kept to that length when it is known.
  RateChanger resampler(input.rate, CANONICAL_RATE, input.channels, kFloatQuality);
  if (resampler.error() != nullptr) {
    report_decode_failure(messages, name, resampler.error());
    return EXIT_INPUT_FAILED;
  }
  CanonicalWriter writer(output_fd, type, INT64_MAX);
  std::vector<float> frames(kChunkFrames * static_cast<size_t>(input.channels));
  std::vector<float> stereo;
  std::optional<KWeightedMeter> meter;
  if (measure_loudness) meter.emplace(input.channels, input.rate);
  int64_t decoded = 0;
  int64_t canonical = 0;
  for (;;) {
    const int64_t got = input.read(frames.data(), kChunkFrames);
    if (got < 0) break;
    decoded += got;
    if (meter) meter->add(frames.data(), static_cast<size_t>(got));
    const RateChanger::Output out =
        resampler.process(got > 0 ? frames.data() : nullptr, static_cast<size_t>(got));
    if (resampler.error() != nullptr) {
      report_decode_failure(messages, name, resampler.error());
      return EXIT_INPUT_FAILED;
    }
    const size_t out_frames = out.frames;
    const int64_t wanted = scaled_frames(decoded, input.rate, CANONICAL_RATE);
    // Never more than the final length can be: cut what the resampler's end gives in excess.
    const size_t keep = got > 0 ? out_frames
                                : static_cast<size_t>(std::clamp<int64_t>(wanted - canonical, 0,
                                                                          static_cast<int64_t>(out_frames)));
    if (!writer.add(as_stereo(out.data, out.frames, input.channels, stereo), keep)) {
      report_temporary_write_failure(messages);
      return EXIT_WRITE_FAILED;
    }
    canonical += static_cast<int64_t>(keep);
    if (got == 0) break;
  }
  const std::string failure = input.failure(decoded);
  if (!failure.empty()) {
    report_decode_failure(messages, name, failure.c_str());
    return EXIT_INPUT_FAILED;
  }
  const int64_t wanted = scaled_frames(decoded, input.rate, CANONICAL_RATE);
  CanonicalWriter padding(output_fd, type, wanted - canonical);
  if (!padding.finish()) {
    report_temporary_write_failure(messages);
    return EXIT_WRITE_FAILED;
  }
  canonical_header(header, type, std::max(wanted, canonical) * frame_bytes);
  if (!to_pipe &&
      (seek_file(output_fd, 0, SEEK_SET) != 0 || !write_fully(output_fd, header, sizeof header))) {
    report_temporary_write_failure(messages);
    return EXIT_WRITE_FAILED;
  }
  shape.frames = decoded;
  shape.rate = input.rate;
  shape.channels = input.channels;
  shape.depth = input.depth;
  shape.alac = input.alac;
  if (meter) shape.lufs = meter->integrated_lufs();
  return EXIT_OK;
}

int encode_from_canonical(const EncodeRequest& request, int output_fd, const char* name,
                          EncodeResult& result, std::FILE* messages) {
  const SoundShape& target = request.target;
  SF_INFO info{};
  info.samplerate = output_rate(request.format, target.rate);
  info.channels = target.channels;
  const bool m4a = request.format == OutputFormat::m4a || request.format == OutputFormat::alac;
  if (target.channels < 1 || target.channels > 2 || target.rate <= 0 ||
      (!m4a && choose_format(request, info) == 0)) {
    std::fprintf(messages, "Output file '%s' cannot hold %d Hz, %s in that format\n", name,
                 target.rate, channel_text(target.channels).c_str());
    return EXIT_OUTPUT_FAILED;
  }
  {
    RateChanger probe(CANONICAL_RATE, info.samplerate, info.channels, kFloatQuality);
    if (probe.error() != nullptr) {
      std::fprintf(messages, "Output file '%s' could not be written: %s\n", name, probe.error());
      return EXIT_OUTPUT_FAILED;
    }
  }
  const int64_t wanted = scaled_frames(target.frames, target.rate, info.samplerate);
  const SoundPass pass = [&](const FrameSink& sink) {
    return pass_over_canonical(request, info.samplerate, info.channels, wanted, sink, name,
                               messages);
  };
  const auto fail_write = [&](const char* reason) {
    std::fprintf(messages, "Output file '%s' could not be written: %s\n", name, reason);
    return EXIT_WRITE_FAILED;
  };

  std::optional<LoudnessStage> stage;
  if (request.loudness.active()) {
    const bool stream = seek_file(request.source_fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
    stage.emplace(request.loudness, info.channels, info.samplerate, wanted, !stream);
    try {
      if (!stage->prepare(pass, name, messages)) return EXIT_WRITE_FAILED;
    } catch (const std::bad_alloc&) {
      std::fprintf(messages,
                   "Output file '%s' could not be written: not enough memory to hold the sound "
                   "for the loudness stage\n",
                   name);
      return EXIT_OUT_OF_MEMORY;
    }
  }
  if (request.loudness.measure == LoudnessMeasure::blocks_only) {
    // Measured, not written: an album's first look at its tracks.
    if (!stage->write(pass, [](const float*, size_t) { return true; })) return EXIT_WRITE_FAILED;
    result = EncodeResult{};
    result.stage_ran = true;
    result.outcome = stage->outcome();
    result.blocks = stage->blocks();
    return EXIT_OK;
  }
  // Without a ceiling, a lossy file's peaks are only looked at, for a warning (a stage that only
  // measures has them already).
  std::optional<TruePeakMeter> peaks;
  if (!stage && is_lossy(request.format)) peaks.emplace(info.channels);

  const int alac_depth = alac_bits(target.depth);
  {
    SoundFile output;
    std::unique_ptr<M4aWriter> mp4;
    if (m4a) {
      if (g_m4a_codecs.make_writer == nullptr) return fail_write(kNoM4aCodecs.c_str());
      mp4 = g_m4a_codecs.make_writer();
      if (!mp4->open(output_fd, request.format == OutputFormat::alac, alac_depth, info.samplerate,
                     info.channels)) {
        return fail_write(mp4->error().c_str());
      }
    } else {
      SF_INFO opened = info;
      output.handle = sf_open_fd(output_fd, SFM_WRITE, &opened, SF_FALSE);
      if (output.handle == nullptr) {
        std::fprintf(messages, "Output file '%s' could not be written: %s\n", name,
                     sf_strerror(nullptr));
        return EXIT_WRITE_FAILED;
      }
      // libsndfile's PEAK chunk of a float file carries the time it was written: without it the
      // same command writes the same bytes.
      sf_command(output.handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
      set_lossy_quality(output.handle, request.format);
    }
    const int written_bits = !m4a ? sample_bits(info.format)
                                  : request.format == OutputFormat::alac ? alac_depth : -1;
    EncodedWriter writer(EncodedFile{output.handle, mp4.get()}, written_bits, info.channels,
                         request.source_type == SampleType::float32);
    bool write_failed = false;
    bool copy_failed = false;
    std::vector<float> as_written;
    std::vector<unsigned char> written_bytes;  // as_written in little-endian order
    const bool copy = request.written_fd >= 0;
    const FrameSink write = [&](const float* frames, size_t count) {
      if (peaks) peaks->add(frames, count);
      if (!writer.add(frames, count, copy ? &as_written : nullptr)) {
        write_failed = true;
        return false;
      }
      if (copy) {
        written_bytes.resize(as_written.size() * 4);
        for (size_t i = 0; i < as_written.size(); ++i) {
          uint32_t bits = 0;
          std::memcpy(&bits, &as_written[i], sizeof bits);
          for (int b = 0; b < 4; ++b) written_bytes[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
        if (!write_fully(request.written_fd, written_bytes.data(), written_bytes.size())) {
          copy_failed = true;
          return false;
        }
      }
      return true;
    };
    const bool passed = stage ? stage->write(pass, write) : pass(write);
    if (write_failed) return fail_write(m4a ? mp4->error().c_str() : sf_strerror(output.handle));
    if (copy_failed) {
      std::fprintf(messages, "Could not keep the written sound for the report: %s\n",
                   std::strerror(errno));
      return EXIT_WRITE_FAILED;
    }
    if (!passed) return EXIT_WRITE_FAILED;
    if (m4a) {
      if (!mp4->finish()) return fail_write(mp4->error().c_str());
    } else {
      const int closed = output.close();
      if (closed != 0) return fail_write(sf_error_number(closed));
    }
  }
  const bool level_changed = request.loudness.changes_level();
  if (stage && level_changed) {
    std::fprintf(messages, "%s\n", loudness_outcome_line(stage->outcome()).c_str());
  }
  if (peaks || (stage && !level_changed && is_lossy(request.format))) {
    const double peak_dbtp =
        peaks ? level_db(peaks->finish()) : stage->outcome().output_true_peak_dbtp;
    if (peak_dbtp > kLossyPeakLimitDbtp) {
      std::fprintf(messages,
                   "warning: '%s' has true peaks up to %+.1f dBTP, which can clip when it is "
                   "decoded; add --true-peak -1 (or --loudness) to keep them under -1 dBTP\n",
                   name, peak_dbtp);
    }
  }
  result = EncodeResult{};
  result.description = m4a ? describe_m4a(request.format == OutputFormat::alac, alac_depth, info)
                           : describe(info);
  if (stage) {
    result.stage_ran = true;
    result.outcome = stage->outcome();
    result.blocks = stage->blocks();
  }
  if (request.written_fd >= 0) {
    result.written_rate = info.samplerate;
    result.written_channels = info.channels;
  }
  return EXIT_OK;
}

}  // namespace zelmar

// Under LeakSanitizer (sanitizer and fuzz builds): libsndfile leaves libvorbis's stream state
// behind when it gives up on a damaged Ogg file; that is the libraries' memory, not this program's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbis.so\nleak:libsndfile.so\nleak:libogg.so\n";
}
