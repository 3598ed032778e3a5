/*
 * Locates the page's folder from the running program's own path and serves a fixed list of page
 * files from it. read_page_file matches the URL against kPageFiles and never builds a file name
 * from the request, so only those three files are opened.
 */
#include "studio/page_files.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace zelmar::studio {
namespace {

struct PageFile {
  const char* url_path;
  const char* file_name;
  const char* media_type;
};

constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/studio.css", "studio.css", "text/css; charset=utf-8"},
    {"/studio.js", "studio.js", "text/javascript; charset=utf-8"},
};

// The folder of the running program, with a trailing slash; empty when unknown.
std::string own_folder() {
  char path[4096];
  // readlink writes no terminating null, so the returned length alone sets the string's size.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  const std::string program(path, static_cast<size_t>(length));
  // The +1 keeps the last slash: /usr/bin/app gives /usr/bin/.
  return program.substr(0, program.rfind('/') + 1);
}

}  // namespace

std::string find_page_folder() {
  const std::string folder = own_folder();
  if (folder.empty()) return "";
  for (const char* candidate : {"studio-page", "../share/zelmar2/studio"}) {
    const std::string page = folder + candidate;
    // The first candidate holding a readable index.html wins.
    if (access((page + "/index.html").c_str(), R_OK) == 0) return page;
  }
  return "";
}

bool read_page_file(const std::string& folder, const std::string& url_path, std::string& content,
                    std::string& media_type) {
  for (const PageFile& file : kPageFiles) {
    if (url_path != file.url_path) continue;
    std::ifstream stream(folder + "/" + file.file_name, std::ios::binary);
    // A listed file that cannot be opened fails at once, without trying other entries.
    if (!stream) return false;
    std::ostringstream text;
    text << stream.rdbuf();
    content = text.str();
    media_type = file.media_type;
    return true;
  }
  return false;
}

}  // namespace zelmar::studio
