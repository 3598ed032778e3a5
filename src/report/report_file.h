// Writing a report file so that it appears under its name only when complete: the content goes to
// a temporary file in the same folder, which then replaces the name in one step.
#pragma once

#include <string>
#include <string_view>

namespace zelmar::report {

class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Discards the temporary file unless commit() succeeded.
  ~PendingFile();

  // Gets ready to write `path`: refuses a name that is a folder or another non-regular file, and
  // opens the temporary file in the name's folder, which shows that the folder takes files.
  // The temporary file has no name (O_TMPFILE) where the file system allows it, so nothing is
  // left behind if the program is killed; elsewhere it is a hidden file beside the target,
  // removed when this object goes. Returns false and sets `error` (e.g. "Permission denied").
  bool open(const std::string& path, std::string& error);

  // Writes `content` and puts the file in place under the name, replacing a
  // file of that name. Returns false and sets `error` on failure, leaving any old file as it was.
  bool commit(std::string_view content, std::string& error);

 private:
  void discard();

  std::string path_;
  std::string temporary_path_;  // empty while the temporary file has no name
  int fd_ = -1;
};

}  // namespace zelmar::report
