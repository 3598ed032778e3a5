/*
 * Builds output paths from the output folder and each file's relative path, and checks a batch's
 * outputs against each other and against its inputs before anything runs. It also makes the
 * folders the outputs need and later removes those left empty. make_folders appends to `made`
 * parents first, the order remove_empty_folders relies on.
 */
#include "batch/output_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

namespace zelmar::batch {
namespace {

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string output_path(const std::string& out_dir, const std::string& relative,
                        const std::optional<OutputFormat>& format) {
  std::string path = without_trailing_slashes(out_dir);
  // Trailing slashes are dropped first, so "out/" and "out" both give "out/a.wav", while "/" stays
  // and gives "/a.wav".
  path = path == "/" ? "/" + relative : path + "/" + relative;
  if (!format) return path;
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot that starts the name is no extension's.
  const bool has_extension = dot != std::string::npos && dot > slash + 1;
  if (has_extension) path.erase(dot);
  return path + "." + output_format_extension(*format);
}

bool outputs_are_apart(const std::vector<BatchFile>& files, std::string& error) {
  std::map<std::string, const BatchFile*> outputs;
  std::map<std::pair<dev_t, ino_t>, const BatchFile*> inputs;
  for (const BatchFile& file : files) {
    if (file.status == FileStatus::failed) continue;
    // The first pass finds two files naming one output and records each input's device and inode;
    // an input stat cannot describe is left out of the second pass.
    const auto [earlier, added] = outputs.emplace(file.output, &file);
    if (!added) {
      error = "'" + earlier->second->input + "' and '" + file.input + "' would both be written to '" +
              file.output + "'";
      return false;
    }
    struct stat info {};
    if (stat(file.input.c_str(), &info) == 0) inputs.emplace(std::pair{info.st_dev, info.st_ino}, &file);
  }
  // Only outputs that already exist can be an input. Matching by device and inode also finds a
  // hard link or another path to the same input.
  for (const BatchFile& file : files) {
    struct stat info {};
    if (file.status == FileStatus::failed || stat(file.output.c_str(), &info) != 0) continue;
    const auto input = inputs.find({info.st_dev, info.st_ino});
    if (input != inputs.end()) {
      error = "Output file '" + file.output + "' is the input file '" + input->second->input + "'";
      return false;
    }
  }
  return true;
}

bool output_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool make_folders(const std::string& folder, std::vector<std::string>& made) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::string parent = folder_of(without_trailing_slashes(folder));
  // parent != folder ends the recursion where folder_of returns its own argument, as for "/" and
  // ".".
  if (parent != folder && !make_folders(parent, made)) return false;
  // EEXIST counts as success: a folder made meanwhile is used but not added to `made`.
  if (mkdir(folder.c_str(), 0777) != 0) return errno == EEXIST;
  made.push_back(folder);
  return true;
}

void remove_empty_folders(const std::vector<std::string>& made) {
  // Made parents first, so the reverse order meets the deepest first; rmdir leaves any folder
  // with something in it.
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) rmdir(folder->c_str());
}

}  // namespace zelmar::batch
