/*
 * Makes standard input a seekable file at offset 0 and checks standard output. A regular file at
 * its start is reused through a duplicate descriptor; anything else is copied chunk by chunk into
 * an unlinked temporary file, which is then rewound.
 */
#include "io/standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/temp_files.h"

namespace zelmar {
namespace {

// Bytes moved per read while standard input is copied to its temporary file.
constexpr size_t kSpoolChunkBytes = 1 << 18;

bool is_regular_at_start(int fd) {
  struct stat info {};
  // A regular file whose position is not 0 fails this test, so it is spooled from where it stands
  // rather than read again from its start.
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && seek_file(fd, 0, SEEK_CUR) == 0;
}

}  // namespace

bool names_standard_stream(const char* path) {
  return path != nullptr && std::strcmp(path, kStandardStreamName) == 0;
}

StandardInput open_standard_input(FileHandle& file) {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0 || isatty(STDIN_FILENO)) return StandardInput::unusable;
  if (is_regular_at_start(STDIN_FILENO)) {
    file = duplicate_handle(STDIN_FILENO);
    return file.is_open() ? StandardInput::ready : StandardInput::unusable;
  }
  FileHandle spool = open_unlinked_temporary();
  if (!spool.is_open()) return StandardInput::spool_failed;
  std::vector<unsigned char> chunk(kSpoolChunkBytes);
  for (;;) {
    const ptrdiff_t got = read_fully(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0) return StandardInput::read_failed;
    if (got > 0 && !write_fully(spool.fd(), chunk.data(), static_cast<size_t>(got))) {
      return StandardInput::spool_failed;
    }
    // A chunk that comes back short, including an empty one, ends the copy.
    if (static_cast<size_t>(got) < chunk.size()) break;
  }
  if (seek_file(spool.fd(), 0, SEEK_SET) != 0) return StandardInput::spool_failed;
  file = std::move(spool);
  return StandardInput::ready;
}

bool standard_output_takes_sound() {
  struct stat info {};
  return fstat(STDOUT_FILENO, &info) == 0 && !isatty(STDOUT_FILENO);
}

}  // namespace zelmar
