/*
 * Parses the studio's command line into StudioOptions in one pass. Flags set fields, --port
 * consumes the next word, and other words of more than two characters starting with "--" are
 * errors. The single remaining word becomes the input. Options are reset first, so any field not
 * given keeps its default.
 */
#include "studio/studio_options.h"

#include <charconv>
#include <cstring>

namespace zelmar::studio {
namespace {

constexpr int kHighestPort = 65535;

bool read_port(const char* text, int& port) {
  const char* end = text + std::strlen(text);
  // The whole text must be the number: stop == end refuses "80x" and the empty check refuses "". A
  // "-1" parses but fails the range check.
  const auto [stop, problem] = std::from_chars(text, end, port);
  return *text != '\0' && problem == std::errc() && stop == end && port >= 0 &&
         port <= kHighestPort;
}

}  // namespace

bool read_studio_options(int argc, const char* const* argv, StudioOptions& options,
                         std::string& error) {
  options = StudioOptions{};
  bool port_given = false;
  bool input_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // "--studio" is skipped wherever it appears, not only as the first word.
    if (word == "--studio") continue;
    if (word == "-h" || word == "--help") {
      options.help = true;
    } else if (word == "--no-browser") {
      options.open_browser = false;
    } else if (word == "--port") {
      if (port_given) {
        error = "--port is given twice";
        return false;
      }
      if (i + 1 >= argc || !read_port(argv[i + 1], options.port)) {
        error = "--port needs a port number from 0 to 65535 (0: any free port)";
        return false;
      }
      port_given = true;
      // Skipping past the number keeps it from being read as the input file.
      ++i;
    } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      error = "'" + word + "' is not an option of the studio";
      return false;
    } else if (input_given) {
      error = "the studio opens one file; '" + word + "' is a second one";
      return false;
    } else {
      options.input = word;
      input_given = true;
    }
  }
  return true;
}

}  // namespace zelmar::studio
