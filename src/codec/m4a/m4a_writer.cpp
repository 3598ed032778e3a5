/*
 * Encodes interleaved samples into an M4A file on a held descriptor, through FFmpeg's AAC or ALAC
 * encoder and its iTunes-flavour MP4 muxer. Calls come in order. open() sets up the encoder, the
 * muxer, the header and one reusable planar frame. add_floats() or add_integers() fill that frame
 * and send it each time it reaches the encoder's frame size. finish() sends the partial last
 * frame, drains the encoder and writes the trailer. Packets are written as soon as the encoder
 * gives them, and State keeps the failure message.
 */
#include "codec/m4a/m4a_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cstring>
#include <iterator>

#include "codec/m4a/ffmpeg_io.h"

namespace zelmar {
namespace {

// Turns an FFmpeg error code into its message, using FFmpeg's own bound for the buffer size.
std::string ffmpeg_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class FfmpegM4aWriter final : public M4aWriter {
 public:
  FfmpegM4aWriter();
  ~FfmpegM4aWriter() override;
  FfmpegM4aWriter(const FfmpegM4aWriter&) = delete;
  FfmpegM4aWriter& operator=(const FfmpegM4aWriter&) = delete;

  bool open(int fd, bool alac, int bits, int rate, int channels) override;
  bool add_floats(const float* frames, size_t count) override;
  bool add_integers(const int32_t* frames, size_t count) override;
  bool finish() override;
  const std::string& error() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace

struct FfmpegM4aWriter::State {
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool alac = false;
  int channels = 0;
  int filled = 0;  // frames in `frame` not yet given to the encoder
  // The time base is 1/rate, so each frame's pts is the number of frames sent before it.
  int64_t next_pts = 0;
  std::string error;

  // The format context is freed before the I/O context its `pb` points to; with custom I/O, FFmpeg
  // leaves `pb` to close_ffmpeg_io.
  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_free_context(format);
    close_ffmpeg_io(io);
  }

  bool fail(const std::string& reason) {
    error = reason;
    return false;
  }

  // Writes every packet the encoder has ready.
  bool write_packets() {
    for (;;) {
      const int received = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder needs more input and AVERROR_EOF means it is drained; both end
      // the loop without error.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received < 0) return fail(ffmpeg_error(received));
      // Timestamps move from the encoder's 1/rate to the stream's time base, which the muxer may
      // have changed when writing the header.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves `packet` blank for the next receive.
      const int written = av_interleaved_write_frame(format, packet);
      if (written < 0) return fail(ffmpeg_error(written));
    }
  }

  // Gives the frames in `frame` to the encoder (`frame` itself null at the end).
  bool send(AVFrame* given) {
    if (given != nullptr) {
      // A short last frame is sent with only its filled samples. With a frame size of 1024, pts
      // runs 0, 1024, 2048.
      given->nb_samples = filled;
      given->pts = next_pts;
      next_pts += filled;
      filled = 0;
    }
    const int sent = avcodec_send_frame(codec, given);
    if (sent < 0) return fail(ffmpeg_error(sent));
    if (!write_packets()) return false;
    // The encoder may still hold the buffer it was given: the next frames go to a fresh one.
    if (given != nullptr) {
      // Restores the full frame size. av_frame_make_writable allocates a new buffer only when the
      // old one is still shared.
      given->nb_samples = codec->frame_size;
      const int writable = av_frame_make_writable(given);
      if (writable < 0) return fail(ffmpeg_error(writable));
    }
    return true;
  }

  // Copies `count` interleaved frames of `Sample` into the planes, sending each full frame.
  template <typename Sample, typename Plane>
  bool add(const Sample* frames, size_t count, Plane convert) {
    for (size_t i = 0; i < count; ++i) {
      for (int ch = 0; ch < channels; ++ch) {
        // Input is interleaved: with 2 channels, frame 5 of channel 1 is value 11, which goes to
        // plane 1 at index `filled`.
        convert(frame->extended_data[ch], filled, frames[i * static_cast<size_t>(channels) +
                                                          static_cast<size_t>(ch)]);
      }
      // Each full frame is sent at once, so `filled` never reaches beyond the frame size.
      if (++filled == codec->frame_size && !send(frame)) return false;
    }
    return true;
  }
};

FfmpegM4aWriter::FfmpegM4aWriter() : state_(std::make_unique<State>()) {}
FfmpegM4aWriter::~FfmpegM4aWriter() = default;

bool FfmpegM4aWriter::open(int fd, bool alac, int bits, int rate, int channels) {
  State& s = *state_;
  quiet_ffmpeg();
  s.alac = alac;
  s.channels = channels;
  // The encoder and the muxer are looked up before anything is allocated.
  const AVCodec* encoder = avcodec_find_encoder(alac ? AV_CODEC_ID_ALAC : AV_CODEC_ID_AAC);
  // "ipod" names FFmpeg's iTunes-flavoured MP4 muxer.
  const AVOutputFormat* itunes = av_guess_format("ipod", nullptr, nullptr);
  if (encoder == nullptr || itunes == nullptr) return s.fail("the encoder is missing");
  s.io = open_ffmpeg_io(fd, true);
  s.codec = avcodec_alloc_context3(encoder);
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  // Any failed allocation is reported as lack of memory; whatever was allocated is freed by
  // State's destructor.
  if (s.io == nullptr || s.codec == nullptr || s.frame == nullptr || s.packet == nullptr ||
      avformat_alloc_output_context2(&s.format, itunes, nullptr, nullptr) < 0) {
    return s.fail("out of memory");
  }
  s.format->pb = s.io;
  // No library version or time in the file: the same sound gives the same bytes.
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
  refuse_ffmpeg_opening(s.format);

  AVCodecContext& codec = *s.codec;
  codec.sample_rate = rate;
  av_channel_layout_default(&codec.ch_layout, channels);
  codec.time_base = AVRational{1, rate};
  codec.thread_count = 1;
  codec.flags |= AV_CODEC_FLAG_BITEXACT;
  if (alac) {
    // Bits above 16 select 32-bit planar samples declared as 24-bit: 24 gives S32P and 24, while
    // 16 gives S16P and 16.
    codec.sample_fmt = bits > 16 ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P;
    codec.bits_per_raw_sample = bits > 16 ? 24 : 16;
  } else {
    codec.sample_fmt = AV_SAMPLE_FMT_FLTP;
    // Stereo: 128000 × 2 = 256000 bit/s.
    codec.bit_rate = kAacBitsPerSecondPerChannel * channels;
  }
  // When the muxer wants global headers, the encoder puts its setup in the codec's extradata
  // rather than in packets.
  if ((itunes->flags & AVFMT_GLOBALHEADER) != 0) codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(s.codec, encoder, nullptr);
  if (opened < 0) return s.fail(ffmpeg_error(opened));

  // The stream is made after the encoder opens, so its parameters include what opening settled.
  s.stream = avformat_new_stream(s.format, nullptr);
  if (s.stream == nullptr) return s.fail("out of memory");
  s.stream->time_base = codec.time_base;
  if (avcodec_parameters_from_context(s.stream->codecpar, s.codec) < 0) return s.fail("out of memory");
  // The movie's time scale is the sample rate, so that the edit list states the length exactly.
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "movie_timescale", rate, 0);
  const int started = avformat_write_header(s.format, &options);
  av_dict_free(&options);
  if (started < 0) return s.fail(ffmpeg_error(started));

  // The frame is allocated last because frame_size is known only once the encoder is open.
  s.frame->format = codec.sample_fmt;
  s.frame->sample_rate = rate;
  s.frame->nb_samples = codec.frame_size;
  if (av_channel_layout_copy(&s.frame->ch_layout, &codec.ch_layout) < 0 ||
      av_frame_get_buffer(s.frame, 0) < 0) {
    return s.fail("out of memory");
  }
  return true;
}

bool FfmpegM4aWriter::add_floats(const float* frames, size_t count) {
  // Floats go into the planes unchanged, matching the AAC encoder's planar float format.
  return state_->add(frames, count, [](uint8_t* plane, int at, float value) {
    reinterpret_cast<float*>(plane)[at] = value;
  });
}

bool FfmpegM4aWriter::add_integers(const int32_t* frames, size_t count) {
  if (state_->codec->sample_fmt == AV_SAMPLE_FMT_S32P) {
    // 24-bit ALAC takes its samples left-aligned in 32 bits, as they come.
    return state_->add(frames, count, [](uint8_t* plane, int at, int32_t value) {
      reinterpret_cast<int32_t*>(plane)[at] = value;
    });
  }
  return state_->add(frames, count, [](uint8_t* plane, int at, int32_t value) {
    // 16-bit ALAC keeps the top 16 bits of the left-aligned value: 0x12345678 gives 0x1234.
    reinterpret_cast<int16_t*>(plane)[at] = static_cast<int16_t>(value >> 16);
  });
}

bool FfmpegM4aWriter::finish() {
  State& s = *state_;
  // The partial last frame goes out with nb_samples set to its fill; an empty frame is not sent.
  if (s.filled > 0 && !s.send(s.frame)) return false;
  // A null frame drains the encoder, and its remaining packets are written before the trailer.
  if (!s.send(nullptr)) return false;
  const int ended = av_write_trailer(s.format);
  if (ended < 0) return s.fail(ffmpeg_error(ended));
  // A failure inside the write callback is kept in the I/O context's error field, so it is checked
  // as well as the trailer's result.
  if (s.io->error < 0) return s.fail(ffmpeg_error(s.io->error));
  return true;
}

const std::string& FfmpegM4aWriter::error() const { return state_->error; }

// Returns a writer that needs open() before any other call.
std::unique_ptr<M4aWriter> make_ffmpeg_m4a_writer() { return std::make_unique<FfmpegM4aWriter>(); }

}  // namespace zelmar
