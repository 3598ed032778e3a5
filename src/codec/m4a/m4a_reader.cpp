/*
 * Decodes the audio track of an MP4 file through a descriptor the caller holds. open() first walks
 * the top-level boxes itself. It then runs FFmpeg's MP4 demuxer and an AAC or ALAC decoder over
 * the descriptor, decoding until the first frame fixes rate and channels. State owns every FFmpeg
 * object and a queue of decoded, interleaved floats: decode_more() feeds the decoder packet by
 * packet, and take_frame() converts each decoded frame into that queue. read() hands frames out of
 * the queue, never past the declared length, and reports a stream that ends well short of it.
 */
#include "codec/m4a/m4a_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "codec/m4a/ffmpeg_io.h"
#include "dsp/samples.h"
#include "io/posix_file.h"

namespace zelmar {

namespace {

// Reads `count` bytes as one unsigned big-endian number: 00 00 01 00 gives 256.
uint64_t big_endian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// What is wrong with the top-level boxes of the MP4 file on `fd`, empty when nothing: each must
// end within the file, and one must be the index ("moov"). The demuxer would read on through a
// box claiming more than the file holds, or look for an index elsewhere, and so take a cut or
// damaged file for a whole one.
std::string top_level_problem(int fd) {
  // Each box starts with a 4-byte size and a 4-byte type. Sixteen bytes are read, so a 64-bit
  // size, when present, arrives in the same read.
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::strerror(errno);
  const auto length = static_cast<uint64_t>(info.st_size);
  bool index = false;
  // Each box is checked to end within the file, so `at` never exceeds `length` and the subtraction
  // cannot wrap. Fewer than 8 trailing bytes end the walk without complaint.
  for (uint64_t at = 0; length - at >= 8;) {
    unsigned char head[16];
    if (read_fully_at(fd, head, sizeof head, static_cast<int64_t>(at)) < 8) return std::strerror(EIO);
    uint64_t size = big_endian(head, 4);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    // A size of 1 means the real size is the 64-bit number after the type. A box 10 bytes from the
    // end with size 1 lacks those 8 bytes and is reported as cut short.
    if (size == 1) {
      if (length - at < 16) return "it is cut short in its '" + type + "' box";
      size = big_endian(head + 8, 8);
    } else if (size == 0) {
      size = length - at;  // the last box, to the end of the file
    }
    // A size below the 8-byte head would stop the walk from advancing.
    if (size < 8) return "its '" + type + "' box has a damaged size";
    if (size > length - at) return "it is cut short or damaged: its '" + type + "' box runs past the end of the file";
    // Example: a 5000-byte file with boxes of 32 ('ftyp'), 4000 ('mdat') and 968 ('moov') bytes
    // ends the loop at 5000 with the index found.
    index = index || type == "moov";
    at += size;
  }
  return index ? "" : "it has no index ('moov' box): damaged, or cut short before its end";
}

class FfmpegM4aReader final : public M4aReader {
 public:
  FfmpegM4aReader();
  ~FfmpegM4aReader() override;
  FfmpegM4aReader(const FfmpegM4aReader&) = delete;
  FfmpegM4aReader& operator=(const FfmpegM4aReader&) = delete;

  bool open(int fd) override;
  int rate() const override;
  int channels() const override;
  int64_t declared_frames() const override;
  std::string description() const override;
  const char* depth_token() const override;
  int64_t lossy_frame_frames() const override;
  int64_t read(float* frames, size_t count) override;
  const std::string& error() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace

struct FfmpegM4aReader::State {
  int fd = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  int rate = 0;
  // Stays zero until take_frame sees the first frame; open() keeps decoding while it is zero.
  int channels = 0;
  // The declared length in frames, 0 when the track gives no duration; read() caps its output at
  // this.
  int64_t declared = 0;
  int64_t given = 0;     // frames handed out by read()
  int64_t decoded = 0;   // frames the decoder gave, priming already left out
  bool draining = false;  // the demuxer has ended; the decoder gives what it holds
  bool ended = false;
  std::vector<float> pending;  // decoded frames not yet handed out, interleaved
  size_t pending_at = 0;       // values of `pending` already handed out
  std::string error;

  // The format context is closed before the I/O context it reads through. Because of the
  // custom-I/O flag, `io` is left to close_ffmpeg_io.
  ~State() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    close_ffmpeg_io(io);
  }

  // Records the reason and returns false, so that each failure is a single return statement.
  bool fail(const std::string& reason) {
    error = reason;
    return false;
  }

  // Appends the decoder's frame to `pending` as interleaved floats.
  bool take_frame() {
    // The first decoded frame fixes rate and channels. Every later frame must match, since
    // `pending` is read with one fixed stride.
    const int frame_channels = frame->ch_layout.nb_channels;
    if (channels == 0) {
      rate = frame->sample_rate;
      channels = frame_channels;
    } else if (frame->sample_rate != rate || frame_channels != channels) {
      return fail("its rate or channel count changes midway");
    }
    const auto format_of = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format_of) != 0;
    const size_t count = static_cast<size_t>(frame->nb_samples);
    const size_t start = pending.size();
    pending.resize(start + count * static_cast<size_t>(channels));
    float* out = pending.data() + start;
    for (int ch = 0; ch < channels; ++ch) {
      // Planar frames hold one plane per channel, and packed frames hold all channels in plane 0.
      // For stereo, sample 3 of channel 1 is index 3 of plane 1 when planar, and index 1 + 3 × 2 =
      // 7 of plane 0 when packed.
      const uint8_t* plane = frame->extended_data[planar ? ch : 0];
      const size_t step = planar ? 1 : static_cast<size_t>(channels);
      const size_t first = planar ? 0 : static_cast<size_t>(ch);
      for (size_t i = 0; i < count; ++i) {
        const size_t at = first + i * step;
        float value = 0.0f;
        // Mapping to the packed format lets one switch cover both the planar and packed variants.
        switch (av_get_packed_sample_fmt(format_of)) {
          case AV_SAMPLE_FMT_FLT:
            value = reinterpret_cast<const float*>(plane)[at];
            break;
          case AV_SAMPLE_FMT_S16:
            value = sample16_to_float(reinterpret_cast<const int16_t*>(plane)[at]);
            break;
          case AV_SAMPLE_FMT_S32:
            // 32-bit integers are divided by 2^31, so INT32_MIN gives exactly -1.0.
            value = static_cast<float>(static_cast<double>(reinterpret_cast<const int32_t*>(plane)[at]) /
                                       2147483648.0);
            break;
          default:
            return fail("the decoder gives samples of a kind this program does not take");
        }
        // The output is interleaved whatever the input layout: frame i starts at i × channels.
        out[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] = value;
      }
    }
    decoded += frame->nb_samples;
    // Releases the frame's buffers so the next avcodec_receive_frame can fill it.
    av_frame_unref(frame);
    return true;
  }

  // Decodes until one more frame of sound is pending or the stream has ended.
  bool decode_more() {
    for (;;) {
      // FFmpeg's send/receive cycle: a frame is taken as soon as the decoder has one. EAGAIN means
      // the decoder needs another packet, which is read and sent before trying again.
      const int received = avcodec_receive_frame(codec, frame);
      if (received == 0) return take_frame();
      // AVERROR_EOF comes only after the flush below, once the decoder has given out everything it
      // held. It counts as success, with `ended` set.
      if (received == AVERROR_EOF) {
        ended = true;
        return true;
      }
      if (received != AVERROR(EAGAIN)) return fail("its audio data is damaged");
      // After the flush no more packets can be given, so a further EAGAIN is reported as damage
      // instead of looping forever.
      if (draining) return fail("its audio data is damaged");
      const int read = av_read_frame(format, packet);
      if (read == AVERROR_EOF) {
        draining = true;
        // A null packet asks the decoder to give out the frames it still holds.
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (read < 0) return fail(read == AVERROR(EIO) ? std::strerror(EIO) : "its data is damaged");
      // Packets of any other stream are released unused.
      if (packet->stream_index != stream) {
        av_packet_unref(packet);
        continue;
      }
      const int sent = avcodec_send_packet(codec, packet);
      // The packet is released after sending so that av_read_frame can fill it again.
      av_packet_unref(packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) return fail("its audio data is damaged");
    }
  }
};

FfmpegM4aReader::FfmpegM4aReader() : state_(std::make_unique<State>()) {}
FfmpegM4aReader::~FfmpegM4aReader() = default;

bool FfmpegM4aReader::open(int fd) {
  State& s = *state_;
  quiet_ffmpeg();
  s.fd = fd;
  // The box check runs before FFmpeg reads anything, so a cut or damaged file is refused with a
  // plain reason.
  const std::string problem = top_level_problem(fd);
  if (!problem.empty()) return s.fail(problem);
  s.io = open_ffmpeg_io(fd, false);
  s.format = avformat_alloc_context();
  if (s.io == nullptr || s.format == nullptr) return s.fail("out of memory");
  // With AVFMT_FLAG_CUSTOM_IO set, closing the format context leaves `pb` alone; State's
  // destructor frees it through close_ffmpeg_io.
  s.format->pb = s.io;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  refuse_ffmpeg_opening(s.format);
  // The MP4 demuxer alone: whatever else the bytes may look like, no other demuxer sees them.
  const AVInputFormat* mp4 = av_find_input_format("mp4");
  // No URL is given, because every byte comes through `pb`. On failure s.format is left null, so
  // the destructor's close does nothing.
  if (avformat_open_input(&s.format, nullptr, mp4, nullptr) < 0) {
    // avformat_open_input frees the context when it fails.
    return s.fail("it is not a complete MP4 file (damaged or cut short)");
  }
  // Picks the best audio stream by FFmpeg's own ranking; decode_more uses its index to filter
  // packets.
  s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (s.stream < 0) return s.fail("it holds no audio track");
  const AVStream* stream = s.format->streams[s.stream];
  const AVCodecID id = stream->codecpar->codec_id;
  // Only AAC and ALAC pass, whatever else the demuxer could decode. For any other codec, its name
  // from FFmpeg's descriptor table goes into the message.
  if (id != AV_CODEC_ID_AAC && id != AV_CODEC_ID_ALAC) {
    const AVCodecDescriptor* described = avcodec_descriptor_get(id);
    return s.fail(std::string("its audio is ") + (described != nullptr ? described->name : "unknown") +
                  ", which cannot be read (AAC and ALAC can)");
  }
  const AVCodec* decoder = avcodec_find_decoder(id);
  s.codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (s.codec == nullptr || s.packet == nullptr || s.frame == nullptr) return s.fail("out of memory");
  if (avcodec_parameters_to_context(s.codec, stream->codecpar) < 0) return s.fail("out of memory");
  // Decoding stays on the calling thread.
  s.codec->thread_count = 1;
  if (avcodec_open2(s.codec, decoder, nullptr) < 0) return s.fail("its audio track is damaged");
  // The first sound settles rate and channels.
  while (s.channels == 0 && !s.ended) {
    if (!s.decode_more()) return false;
  }
  if (s.channels == 0) return s.fail("its audio track holds no sound");
  // Converts the track's duration into frames at the decoded rate: 96000 ticks in a 1/48000 time
  // base at 44100 Hz give 88200 frames.
  if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
    s.declared = av_rescale_q(stream->duration, stream->time_base, AVRational{1, s.rate});
  }
  return true;
}

int FfmpegM4aReader::rate() const { return state_->rate; }
int FfmpegM4aReader::channels() const { return state_->channels; }
int64_t FfmpegM4aReader::declared_frames() const { return state_->declared; }

const char* FfmpegM4aReader::depth_token() const {
  // Needs a successful open(), since `codec` is dereferenced unchecked.
  if (state_->codec->codec_id != AV_CODEC_ID_ALAC) return "none";
  const int bits = state_->codec->bits_per_raw_sample;
  // Rounds the decoder's raw bit count up to a token: 20 gives "24", and 0 or unset gives "16".
  return bits <= 16 ? "16" : bits <= 24 ? "24" : "32";
}

int64_t FfmpegM4aReader::lossy_frame_frames() const {
  if (state_->codec->codec_id == AV_CODEC_ID_ALAC) return 0;
  // HE-AAC's frames decode to twice the core's 1024.
  return 2048;
}

std::string FfmpegM4aReader::description() const {
  const State& s = *state_;
  const bool alac = s.codec->codec_id == AV_CODEC_ID_ALAC;
  // Any AAC profile other than the two HE ones is described as plain AAC.
  const bool high_efficiency =
      s.codec->profile == FF_PROFILE_AAC_HE || s.codec->profile == FF_PROFILE_AAC_HE_V2;
  std::string text = alac ? "M4A ALAC" : high_efficiency ? "M4A HE-AAC" : "M4A AAC";
  text += ", " + std::to_string(s.rate) + " Hz, " + std::to_string(s.channels) +
          (s.channels == 1 ? " channel" : " channels");
  if (alac) text += std::string(", ") + depth_token() + "-bit";
  return text;
}

int64_t FfmpegM4aReader::read(float* frames, size_t count) {
  State& s = *state_;
  // Needs a successful open(), since `channels` is a divisor below.
  const auto channels = static_cast<size_t>(s.channels);
  // Refills only once every queued value has been handed out. decode_more either adds a frame or
  // sets `ended`, so the loop always progresses.
  while (s.pending_at == s.pending.size() && !s.ended) {
    s.pending.clear();
    s.pending_at = 0;
    if (!s.decode_more()) return -1;
  }
  // Whole frames only: the queued values divided by channels.
  size_t take = std::min(count, (s.pending.size() - s.pending_at) / channels);
  // The cap drops decoded frames past the declared length, such as the last packet's padding. With
  // 1000 declared, 990 given, 1024 queued and count 4096, take is 10.
  if (s.declared > 0) take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(take), s.declared - s.given));
  if (take == 0) {
    // The end: a stream well short of its declared length was cut short.
    const int64_t allowed = lossy_frame_frames();
    // Example with 100000 declared and AAC's allowance of 2048: ending at 98500 is accepted as the
    // end, while ending at 90000 is an error.
    if (s.declared > 0 && s.given + allowed < s.declared) {
      s.error = "it ends after " + std::to_string(s.given) + " of its " +
                std::to_string(s.declared) + " frames";
      return -1;
    }
    return 0;
  }
  // `pending_at` counts floats, not frames, hence the multiplication by channels.
  std::memcpy(frames, s.pending.data() + s.pending_at, take * channels * sizeof(float));
  s.pending_at += take * channels;
  s.given += static_cast<int64_t>(take);
  return static_cast<int64_t>(take);
}

const std::string& FfmpegM4aReader::error() const { return state_->error; }

// Returns a reader that is not yet opened; open() must succeed before any other call.
std::unique_ptr<M4aReader> make_ffmpeg_m4a_reader() { return std::make_unique<FfmpegM4aReader>(); }

}  // namespace zelmar
