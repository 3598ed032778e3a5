#include "cli/options.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/status_codes.h"

namespace zelmar {

int take_output_format_option(int argc, const char* const* argv, std::vector<const char*>& rest,
                              OutputFormatOption& option) {
  rest.clear();
  option = {};
  for (int i = 0; i < argc; ++i) {
    if (i == 0 || std::strcmp(argv[i], kOutputFormatOption) != 0) {
      rest.push_back(argv[i]);
      continue;
    }
    if (option.given) {
      std::fprintf(stderr, "%s is given twice\n", kOutputFormatOption);
      return EXIT_USAGE;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a format: one of %s\n", kOutputFormatOption,
                   writable_extensions());
      return EXIT_USAGE;
    }
    const char* word = argv[++i];
    const std::string extension = word[0] == '.' ? word + 1 : word;
    // The extension's rules decide, so that "flac", ".FLAC" and "aif" mean what they do in a name.
    const OutputChoice choice = extension.find_first_of("./") == std::string::npos
                                    ? output_format_for_name(("x." + extension).c_str())
                                    : OutputChoice{};
    if (choice.kind != OutputKind::writable) {
      std::fprintf(stderr, "%s '%s' is no format that can be written; use one of: %s\n",
                   kOutputFormatOption, word, writable_extensions());
      return EXIT_USAGE;
    }
    option.given = true;
    option.format = choice.format;
  }
  return EXIT_OK;
}

}  // namespace zelmar
