// The studio's own temporary folder: uploads and exports live there, out of other users' reach
// (mode 0700), and the folder goes with everything in it when the studio ends.
#pragma once

#include <string>

namespace zelmar::studio {

class PrivateFolder {
 public:
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() { remove(); }

  // Makes a new folder zelmar2-studio-XXXXXX in $TMPDIR (or /tmp). False, with `error` set to
  // one line, when it cannot.
  bool create(std::string& error);

  // The folder's path, "" before create.
  const std::string& path() const { return path_; }

  // A new name in the folder, "NAME-N.EXTENSION" (N counting up), for a file to come.
  std::string new_file_name(const std::string& name, const std::string& extension);

  // Removes the folder and everything in it (once).
  void remove();

 private:
  std::string path_;
  unsigned long files_ = 0;
};

}  // namespace zelmar::studio
