/*
 * File helpers and the failure report shared by the fuzz targets. make_private_folder sets the
 * module-level private_folder, which remove_private_folder deletes when the process exits.
 * write_file, read_file and remove_file work on whole files at the paths the targets build inside
 * it. fail turns any broken expectation into an abort that libFuzzer records together with its
 * input.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zelmar_fuzz {
namespace {

namespace fs = std::filesystem;

// Stays empty until make_private_folder succeeds, and the exit handler then removes nothing.
fs::path private_folder;

void remove_private_folder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal during exit from throwing.
  if (!private_folder.empty()) fs::remove_all(private_folder, ignored);
}

}  // namespace

void fail(const std::string& what) {
  std::fprintf(stderr, "zelmar fuzz finding: %s\n", what.c_str());
  // Flushed before abort so the finding's line reaches the log.
  std::fflush(stderr);
  std::abort();
}

std::string make_private_folder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so pattern then names the
  // created folder.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelmar-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot create a private folder from " + pattern);
  private_folder = fs::absolute(pattern);
  std::atexit(remove_private_folder);
  // The program talks a lot on the console; libFuzzer reports on standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot silence standard output");
  // The trailing '/' lets callers append a file name directly.
  return private_folder.string() + "/";
}

void write_file(const std::string& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) fail("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) fail("cannot read " + path);
  // Reads every byte through to end of file, including zero bytes, which a line read would not
  // keep.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void remove_file(const std::string& path) { std::remove(path.c_str()); }

}  // namespace zelmar_fuzz
