/*
 * Maps an output name's extension, or an --output-format word, to a writable format, an unwritable
 * audio format or nothing, and maps a format back to the token and extension that name it. Lookups
 * by name ignore case and try the writable rows before the unwritable list, while the token lookup
 * compares exactly.
 */
#include "codec/output_format.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace zelmar {
namespace {

struct Extension {
  const char* extension;  // without the dot
  OutputFormat format;
};

// The first row of each format holds the token that names it.
constexpr Extension kWritable[] = {
    {"wav", OutputFormat::wav},         {"raw", OutputFormat::raw},
    {"pcm", OutputFormat::raw},         {"flac", OutputFormat::flac},
    {"mp3", OutputFormat::mp3},         {"ogg", OutputFormat::ogg_vorbis},
    {"oga", OutputFormat::ogg_vorbis},  {"opus", OutputFormat::ogg_opus},
    {"aiff", OutputFormat::aiff},       {"aif", OutputFormat::aiff},
    {"aifc", OutputFormat::aiff},
    {"caf", OutputFormat::caf},         {"w64", OutputFormat::w64},
    {"rf64", OutputFormat::rf64},       {"au", OutputFormat::au},
    {"m4a", OutputFormat::m4a},         {"m4b", OutputFormat::m4a},
};

// Named by --output-format only: an M4A file's codec, not an extension.
constexpr Extension kWords[] = {{"alac", OutputFormat::alac}};

// Audio (and audio-carrying video) formats that the codec library cannot write.
constexpr const char* kUnwritable[] = {"mp4", "aac", "wma", "asf", "mka", "webm",
                                       "ac3", "eac3", "dts", "ape", "wv", "mpc", "tta", "alac",
                                       "amr", "mp2", "mpa", "spx", "ra", "mid", "midi"};

// The text after the last dot of the last path component: "a.b/song.FLAC" gives "FLAC", a leading
// dot as in ".wav" gives none, and a trailing dot gives an empty text that matches no row.
const char* extension_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  return dot != nullptr && dot != name ? dot + 1 : nullptr;
}

}  // namespace

OutputChoice output_format_for_name(const char* path) {
  const char* extension = extension_of(path);
  if (extension == nullptr) return {};
  for (const Extension& row : kWritable) {
    if (strcasecmp(extension, row.extension) == 0) return {OutputKind::writable, row.format};
  }
  for (const char* unwritable : kUnwritable) {
    // The format field stays wav here; only the kind tells the caller anything.
    if (strcasecmp(extension, unwritable) == 0) return {OutputKind::unwritable, OutputFormat::wav};
  }
  return {};
}

OutputChoice output_format_for_word(const char* word) {
  for (const Extension& row : kWords) {
    if (strcasecmp(word, row.extension) == 0) return {OutputKind::writable, row.format};
  }
  // Any other word is tried as an extension, "mp3" as "x.mp3"; the word "alac" is caught above,
  // whereas a name ending in ".alac" reaches the unwritable list.
  return output_format_for_name((std::string("x.") + word).c_str());
}

const char* output_format_token(OutputFormat format) {
  for (const Extension& row : kWritable) {
    // The first row wins, so raw gives "raw", not "pcm", and aiff gives "aiff".
    if (row.format == format) return row.extension;
  }
  for (const Extension& row : kWords) {
    if (row.format == format) return row.extension;
  }
  return "wav";
}

const char* output_format_extension(OutputFormat format) {
  return format == OutputFormat::alac ? "m4a" : output_format_token(format);
}

bool output_format_from_token(const char* token, OutputFormat& format) {
  for (const Extension& row : kWritable) {
    // Exact comparison: "FLAC" names no format here, though later rows such as "pcm" still do.
    if (std::strcmp(token, row.extension) == 0) {
      format = row.format;
      return true;
    }
  }
  for (const Extension& row : kWords) {
    if (std::strcmp(token, row.extension) == 0) {
      format = row.format;
      return true;
    }
  }
  return false;
}

const char* writable_extensions() {
  return "wav, flac, mp3, ogg (Vorbis), opus, m4a, alac, aiff, caf, w64, rf64, au, raw";
}

}  // namespace zelmar
