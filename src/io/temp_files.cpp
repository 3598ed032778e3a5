#include "io/temp_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelmar {
namespace {

// The hidden named output file that a signal handler removes; empty when there is none. Only the
// handler reads it while it is set.
char g_pending_name[PATH_MAX];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void remove_pending_and_die(int signal_number) {
  if (g_pending_name[0] != '\0') unlink(g_pending_name);
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void set_pending(const std::string& name) {
  if (name.size() >= sizeof g_pending_name) return;
  std::memcpy(g_pending_name, name.c_str(), name.size() + 1);
  struct sigaction action {};
  action.sa_handler = remove_pending_and_die;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kCleanupSignals) sigaction(signal_number, &action, nullptr);
}

void clear_pending() { g_pending_name[0] = '\0'; }

// Holds the cleanup signals back while it lives, so that a file is never left between its link
// and its rename.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : kCleanupSignals) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A nameless file in `folder`; a closed handle (errno set) when the folder cannot hold one.
FileHandle open_nameless(const std::string& folder) {
  return FileHandle(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

bool lacks_nameless_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Creates a new file from `pattern` (ending in XXXXXX, replaced in place).
FileHandle create_unique(std::string& pattern) {
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileHandle file(mkostemp(name.data(), O_CLOEXEC));
  if (file.is_open()) pattern.assign(name.data());
  return file;
}

// The process's file mode creation mask, read without changing it (umask(2) can only be read by
// setting it, which other threads would see); 022 when the kernel does not say.
mode_t creation_mask() {
  static const mode_t mask = [] {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    unsigned int value = 022;
    if (status != nullptr) {
      char line[256];
      while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "Umask: %o", &value) == 1) break;
      }
      std::fclose(status);
    }
    return static_cast<mode_t>(value & 0777);
  }();
  return mask;
}

}  // namespace

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

FileHandle open_unlinked_temporary() {
  const std::string folder = temporary_folder();
  FileHandle file = open_nameless(folder);
  if (file.is_open() || !lacks_nameless_files(errno)) return file;
  std::string pattern = folder + "/zelmar2-XXXXXX";
  file = create_unique(pattern);
  if (file.is_open()) unlink(pattern.c_str());
  return file;
}

StagedOutput::~StagedOutput() {
  if (!named_temp_.empty() && !committed_) {
    unlink(named_temp_.c_str());
    clear_pending();
  }
}

bool StagedOutput::prepare(const char* path) {
  path_ = path;
  struct stat info {};
  const bool exists = stat(path, &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    destination_ = open_output_file(path);
    if (!destination_.is_open()) return false;
    staged_ = open_unlinked_temporary();
    return staged_.is_open();
  }
  if (exists) {
    if (access(path, W_OK) != 0) return false;
    // Replace the file a symlink points to, not the link.
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) path_ = resolved;
  }
  const std::string folder = folder_of(path_);
  staged_ = open_nameless(folder);
  if (!staged_.is_open()) {
    if (!lacks_nameless_files(errno)) return false;
    std::string pattern = folder + "/." + base_of(path_) + ".zelmar2-XXXXXX";
    staged_ = create_unique(pattern);
    if (!staged_.is_open()) return false;
    named_temp_ = pattern;
    set_pending(named_temp_);
  }
  // A replaced file keeps its mode; a new one gets what open(2) would give it, as other tools'
  // outputs do (the nameless file was made private until it is complete).
  fchmod(staged_.fd(), exists ? info.st_mode & 07777 : 0666 & ~creation_mask());
  return true;
}

bool StagedOutput::prepare_descriptor(int destination_fd) {
  destination_ = duplicate_handle(destination_fd);
  if (!destination_.is_open()) return false;
  staged_ = open_unlinked_temporary();
  return staged_.is_open();
}

bool StagedOutput::copy_to_destination() {
  std::vector<unsigned char> buffer(1 << 16);
  for (int64_t offset = 0;;) {
    const ptrdiff_t got = read_fully_at(staged_.fd(), buffer.data(), buffer.size(), offset);
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_fully(destination_.fd(), buffer.data(), static_cast<size_t>(got))) return false;
    offset += got;
  }
}

bool StagedOutput::link_into_place() {
  const SignalsHeld held;
  if (!named_temp_.empty()) {
    if (rename(named_temp_.c_str(), path_.c_str()) != 0) return false;
    clear_pending();
    return true;
  }
  const std::string proc_path = "/proc/self/fd/" + std::to_string(staged_.fd());
  if (linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno != EEXIST) return false;
  // The output exists: link under a hidden name beside it, then rename over it in one step.
  std::string hidden = folder_of(path_) + "/." + base_of(path_) + ".zelmar2-" +
                       std::to_string(getpid());
  unlink(hidden.c_str());
  if (linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return false;
  }
  if (rename(hidden.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    unlink(hidden.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool StagedOutput::commit() {
  if (committed_) return true;
  if (destination_.is_open()) {
    committed_ = copy_to_destination();
    return committed_;
  }
  committed_ = link_into_place();
  return committed_;
}

}  // namespace zelmar
