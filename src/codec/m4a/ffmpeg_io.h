// What the MP4 reader and writer share around FFmpeg's libraries: their I/O on one open descriptor
// (the codec helper's, inside its sandbox), no file opened by name, no messages of their own.
#pragma once

struct AVIOContext;
struct AVFormatContext;

namespace zelmar {

// Silences FFmpeg's log: the helper's own lines say what went wrong.
void quiet_ffmpeg();

// An FFmpeg I/O context reading, or writing (`writable`), the descriptor `fd` from where it stands,
// seekable through it. Null when out of memory. Freed by close_ffmpeg_io (null is fine).
AVIOContext* open_ffmpeg_io(int fd, bool writable);
void close_ffmpeg_io(AVIOContext*& io);

// Makes `format` refuse to open any further file (an MP4's references to outside data, for one).
void refuse_ffmpeg_opening(AVFormatContext* format);

}  // namespace zelmar
