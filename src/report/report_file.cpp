/*
 * Writes a file so that it replaces its target in one step. open checks that the target name is
 * not a folder or other special file, then creates the temporary file in the target's folder: an
 * unnamed O_TMPFILE where possible, otherwise a hidden file made by mkostemp. commit writes all
 * the content, gives an unnamed file a hidden name through linkat on /proc/self/fd, and renames
 * that name over the target. discard closes the descriptor and removes any named temporary file;
 * the destructor calls it, so a failed or abandoned write leaves no temporary file behind. commit
 * fails unless open succeeded first.
 */
#include "report/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zelmar::report {
namespace {

// The folder part of a path ("." for a bare name) and the name part.
std::string folder_of(const std::string& path) {
  // For example, "out/r.json" gives "out", "/r.json" gives "/", and "r.json" gives ".".
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t creation_mode() {
  // The umask can only be read by setting it, so it is set to 0 and restored at once. The result
  // matches what open with 0666 would give; umask 022 yields 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_path_.empty()) unlink(temporary_path_.c_str());
  temporary_path_.clear();
}

bool PendingFile::open(const std::string& path, std::string& error) {
  discard();
  path_ = path;
  struct stat status {};
  // A name ending in '/' can only be a folder.
  if (path.empty() || path.back() == '/') {
    error = "Is a directory";
    return false;
  }
  // A failing stat means the name does not exist yet, which is accepted. An existing name is
  // refused unless it is a regular file.
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? "Is a directory" : "Not a regular file";
    return false;
  }
  const std::string folder = folder_of(path);
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) return true;
  // These errors mean the kernel or file system lacks O_TMPFILE, so the code falls back to a named
  // file. Any other error, such as permission denied, is reported.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error = std::strerror(errno);
    return false;
  }
  std::string pattern = folder + "/." + name_of(path) + ".XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  temporary_path_ = pattern;
  // mkostemp creates the file with mode 0600, so fchmod gives it the permissions of a normally
  // created file.
  fchmod(fd_, creation_mode());
  return true;
}

bool PendingFile::commit(std::string_view content, std::string& error) {
  if (fd_ < 0) {
    error = "the file was not opened";
    return false;
  }
  // Repeats the write until all bytes are written, retrying after EINTR. A write that returns 0
  // counts as a failure.
  for (size_t done = 0; done < content.size();) {
    const ssize_t wrote = write(fd_, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = std::strerror(errno);
      discard();
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  if (temporary_path_.empty()) {
    // Give the unnamed file a hidden name beside the target, then move it over the target.
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd_);
    // Tries up to 100 names built from the pid and the attempt number. EEXIST moves on to the next
    // name; any other error stops the commit.
    for (int attempt = 0; attempt < 100 && temporary_path_.empty(); ++attempt) {
      const std::string candidate = folder_of(path_) + "/." + name_of(path_) + "." +
                                    std::to_string(getpid()) + "." + std::to_string(attempt);
      if (linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        temporary_path_ = candidate;
      } else if (errno != EEXIST) {
        error = std::strerror(errno);
        discard();
        return false;
      }
    }
    if (temporary_path_.empty()) {
      error = "no free temporary name";
      discard();
      return false;
    }
  }
  // rename swaps the target in one step. If it fails, discard removes the temporary name and the
  // old file stays unchanged.
  if (rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    error = std::strerror(errno);
    discard();
    return false;
  }
  // The path is cleared before closing, so a later discard (from the destructor) does not unlink
  // the file that now carries the target's name.
  temporary_path_.clear();
  close(fd_);
  fd_ = -1;
  return true;
}

}  // namespace zelmar::report
