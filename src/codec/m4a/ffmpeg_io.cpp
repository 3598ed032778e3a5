/*
 * Connects FFmpeg's demuxer and muxer to a descriptor the caller already holds. The descriptor
 * travels as the I/O context's opaque pointer, and three callbacks turn FFmpeg's reads, writes and
 * seeks into calls on that descriptor. close_ffmpeg_io frees the context together with its 64 KiB
 * buffer. Any attempt by a format context to open another file is answered with EACCES.
 */
#include "codec/m4a/ffmpeg_io.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/posix_file.h"

namespace zelmar {
namespace {

constexpr int kBufferBytes = 1 << 16;

// The descriptor is packed into the pointer itself, so nothing is allocated for it.
int descriptor_of(void* opaque) { return static_cast<int>(reinterpret_cast<intptr_t>(opaque)); }

int read_packet(void* opaque, uint8_t* buffer, int size) {
  const ptrdiff_t got = read_fully(descriptor_of(opaque), buffer, static_cast<size_t>(size));
  if (got < 0) return AVERROR(errno);
  // FFmpeg expects AVERROR_EOF rather than 0 when nothing more can be read.
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int write_packet(void* opaque, uint8_t* buffer, int size) {
  if (!write_fully(descriptor_of(opaque), buffer, static_cast<size_t>(size))) return AVERROR(errno);
  return size;
}

int64_t seek(void* opaque, int64_t offset, int whence) {
  const int fd = descriptor_of(opaque);
  // AVSEEK_SIZE asks for the total size rather than a move, and fstat's size answers it.
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
  }
  // The force flag belongs to FFmpeg alone, so it is cleared before whence is passed on.
  const int64_t at = seek_file(fd, offset, whence & ~AVSEEK_FORCE);
  return at >= 0 ? at : AVERROR(errno);
}

int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EACCES);
}

}  // namespace

void quiet_ffmpeg() { av_log_set_level(AV_LOG_QUIET); }

AVIOContext* open_ffmpeg_io(int fd, bool writable) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kBufferBytes, writable ? 1 : 0,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(fd)),
                                       writable ? nullptr : read_packet,
                                       writable ? write_packet : nullptr, seek);
  // Without a context nothing owns the buffer, so it is freed here.
  if (io == nullptr) av_free(buffer);
  return io;
}

void close_ffmpeg_io(AVIOContext*& io) {
  if (io == nullptr) return;
  // Frees the buffer the context holds now, which FFmpeg may have swapped for another.
  av_freep(&io->buffer);
  avio_context_free(&io);
}

void refuse_ffmpeg_opening(AVFormatContext* format) { format->io_open = refuse_open; }

}  // namespace zelmar
