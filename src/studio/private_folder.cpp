/*
 * Creates one private temporary folder with mkdtemp, hands out numbered file names inside it, and
 * deletes it with all its contents. create must succeed before new_file_name yields paths in a
 * real folder. remove empties path_, so a second call, or the destructor after an explicit remove,
 * does nothing.
 */
#include "studio/private_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zelmar::studio {

bool PrivateFolder::create(std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string pattern = (folder != nullptr && *folder != '\0') ? folder : "/tmp";
  pattern += "/zelmar2-studio-XXXXXX";
  // mkdtemp rewrites the trailing X's in place, so the pattern is copied into a writable,
  // NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    // The message names only the parent folder, because rfind('/') cuts off the
    // "zelmar2-studio-XXXXXX" part.
    error = "Could not create a temporary folder in " + pattern.substr(0, pattern.rfind('/')) +
            ": " + std::strerror(errno);
    return false;
  }
  path_ = name.data();
  return true;
}

std::string PrivateFolder::new_file_name(const std::string& name, const std::string& extension) {
  // files_ is incremented before use, so the first name is NAME-1. For example, "upload" with
  // "flac" gives PATH/upload-1.flac, and no name repeats within one folder.
  std::string file = path_ + "/" + name + "-" + std::to_string(++files_);
  if (!extension.empty()) file += "." + extension;
  return file;
}

void PrivateFolder::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Errors land in `ignored` and are dropped, so a folder that is only partly removed does not
  // throw.
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace zelmar::studio
