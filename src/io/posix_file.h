// The thin POSIX layer: files by descriptor, whole-buffer reads and writes, thread priority.
#pragma once

#include <sys/types.h>

#include <csignal>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelmar {

// Owns an open file descriptor and closes it when it goes out of scope.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Another descriptor for the file open on `fd` (sharing its position), closed on exec. Returns a
// closed handle on failure.
FileHandle duplicate_handle(int fd);

// Opens a regular file read-only with a sequential-access hint. Anything that is not a regular
// file (directory, FIFO, device) is refused without blocking. Returns a closed handle on failure.
FileHandle open_input_file(const char* path);

// Opens (creating or truncating) a file write-only with permission 0600 and a sequential hint.
// Never blocks on a FIFO without a reader. Returns a closed handle on failure.
FileHandle open_output_file(const char* path);

// True when `path` names the very file open on `fd` (same device and inode, through any path,
// hard link or symlink).
bool is_same_file(int fd, const char* path);

// Reads up to `size` bytes, retrying short reads and interrupts until the buffer is full or the
// file ends. Returns the number of bytes read, or -1 on a read error.
ptrdiff_t read_fully(int fd, void* buffer, size_t size);

// Like read_fully, but reads from byte `offset` on without moving the file position.
ptrdiff_t read_fully_at(int fd, void* buffer, size_t size, int64_t offset);

// Writes all `size` bytes, retrying short writes and interrupts. False on any failure.
bool write_fully(int fd, const void* buffer, size_t size);

// Moves the file position (SEEK_SET, SEEK_CUR or SEEK_END); returns the new position or -1.
int64_t seek_file(int fd, int64_t offset, int whence);

// While it lives, SIGPIPE is held back from the calling thread (and from the threads it starts
// meanwhile), so that a write to a pipe whose reader went away fails with EPIPE instead of ending
// the process; the process's signal handlers stay as they are, so that runs on other threads and
// the caller's own handling are untouched. When it goes, a SIGPIPE it held back is dropped and the
// thread's signal mask restored.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored();
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;
  ~PipeSignalIgnored();

 private:
  sigset_t previous_mask_ {};
};

// Lowers the calling thread's scheduling priority a little (raises its nice value); best effort.
void lower_thread_priority();

// The environment variable naming the companion programs' folder for a process whose own folder
// does not hold them (a program processing through the library).
constexpr const char* kProgramFolderVariable = "ZELMAR_PROGRAM_DIR";

// The path of the program `name` in the running program's own folder (found through
// /proc/self/exe), where the companion programs are installed; when it is not there and
// ZELMAR_PROGRAM_DIR is set, in that folder. Empty when the own folder cannot be read.
std::string program_beside_self(const char* name);

}  // namespace zelmar
