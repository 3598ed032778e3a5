/*
 * Turns a batch's inputs into the ordered list of files to run. find_files stats each input and
 * hands folders to walk_folder, which reads each folder's sorted entries and recurses depth first.
 * Every level appends to one shared vector, so the list stays in name order. The skipped folder is
 * identified once by device and inode, so it is recognised under any path that reaches it. A
 * folder that cannot be read becomes an entry with its problem set, and the walk goes on.
 */
#include "batch/file_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec/output_format.h"

namespace zelmar::batch {
namespace {

// known stays false for an empty path or one stat cannot describe, so no folder matches and
// nothing is skipped.
struct FolderId {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

FolderId folder_id(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino};
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // A slash is added only when missing: folder "in" or "in/" with name "a.wav" both give
  // "in/a.wav".
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The entries of `folder` but "." and "..", sorted; false with errno set when it cannot be read.
bool sorted_entries(const std::string& folder, std::vector<std::string>& names) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return false;
  // readdir returns null both at the end and on an error, so errno is cleared first; a nonzero
  // value afterwards is the read's error. It is saved across closedir, which may change it.
  errno = 0;
  while (const dirent* entry = readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  const int error = errno;
  closedir(directory);
  errno = error;
  if (error != 0) return false;
  std::sort(names.begin(), names.end());
  return true;
}

void walk_folder(const std::string& folder, const std::string& relative, const FolderId& skipped,
                 std::vector<FoundFile>& found) {
  std::vector<std::string> names;
  if (!sorted_entries(folder, names)) {
    found.push_back({folder, relative, 0,
                     "Folder '" + folder + "' could not be read: " + std::strerror(errno)});
    return;
  }
  for (const std::string& name : names) {
    // readdir never yields an empty name, so name[0] exists.
    if (name[0] == '.') continue;
    const std::string path = joined(folder, name);
    struct stat link {};
    struct stat info {};
    // lstat describes the entry itself and stat what it points to; an entry either fails on, such
    // as a dangling link, is dropped without a problem line.
    if (lstat(path.c_str(), &link) != 0 || stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const bool own_output = skipped.known && info.st_dev == skipped.device &&
                              info.st_ino == skipped.inode;
      // A link to a folder is not followed, and the output folder, matched by identity, is not
      // walked.
      if (!S_ISLNK(link.st_mode) && !own_output) {
        walk_folder(path, joined(relative, name), skipped, found);
      }
    } else if (S_ISREG(info.st_mode) && is_audio_name(name)) {
      found.push_back({path, joined(relative, name), static_cast<int64_t>(info.st_size), ""});
    }
  }
}

std::string last_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_audio_name(const std::string& name) {
  return output_format_for_name(name.c_str()).kind == OutputKind::writable;
}

std::vector<FoundFile> find_files(const std::vector<std::string>& inputs,
                                  const std::string& skipped_folder) {
  const FolderId skipped = folder_id(skipped_folder);
  std::vector<FoundFile> found;
  for (const std::string& input : inputs) {
    struct stat info {};
    const bool exists = stat(input.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
      walk_folder(input, "", skipped, found);
    } else {
      found.push_back({input, last_name(input), exists ? static_cast<int64_t>(info.st_size) : 0, ""});
    }
  }
  return found;
}

}  // namespace zelmar::batch
