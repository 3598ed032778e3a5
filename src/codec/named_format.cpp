/*
 * Two lookups for refusing input: the format a path's extension names, found by comparing
 * everything from the last dot with a table, and a short description of leading bytes in which no
 * header was recognised. The description is tried in order as a known magic prefix, an empty or
 * all-zero buffer, mostly text, or anything else.
 */
#include "codec/named_format.h"

#include <strings.h>

#include <cstring>

namespace zelmar {
namespace {

struct NamedFormat {
  const char* extension;
  const char* format;
};

constexpr NamedFormat kNamedFormats[] = {
    {".flac", "FLAC"}, {".mp3", "MP3"},   {".mp2", "MPEG audio"}, {".ogg", "Ogg"},
    {".oga", "Ogg"},   {".opus", "Ogg"},  {".aif", "AIFF"},       {".aiff", "AIFF"},
    {".aifc", "AIFF"}, {".caf", "CAF"},   {".w64", "W64"},        {".rf64", "RF64"},
    {".au", "AU"},     {".snd", "AU"},    {".m4a", "MP4/M4A"},    {".mp4", "MP4/M4A"},
    {".aac", "AAC"},   {".wma", "ASF/WMA"}, {".mka", "Matroska"}, {".webm", "WebM"},
};

// The magic numbers of the containers this program recognises, to tell a damaged header from
// something else altogether.
constexpr NamedFormat kMagics[] = {
    {"fLaC", "FLAC"}, {"OggS", "Ogg"}, {"RIFF", "RIFF"}, {"RF64", "RF64"}, {"FORM", "AIFF"},
    {"ID3", "MP3"},   {"caff", "CAF"}, {".snd", "AU"},
};

// True when at least 95 percent of the bytes are printable ASCII, newline, carriage return or tab:
// of 100 bytes, 95 printable give 9500 >= 9500, while 94 do not.
bool mostly_text(const unsigned char* bytes, size_t size) {
  size_t printable = 0;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t') ++printable;
  }
  return printable * 100 >= size * 95;
}

}  // namespace

const char* format_named_by(const char* path) {
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  // A last dot before the last slash belongs to a folder, as in "a.flac/take", so the name has no
  // extension.
  if (dot == nullptr || (slash != nullptr && dot < slash)) return nullptr;
  for (const NamedFormat& named : kNamedFormats) {
    if (strcasecmp(dot, named.extension) == 0) return named.format;
  }
  return nullptr;
}

std::string unrecognised_content(const unsigned char* bytes, size_t size) {
  if (size == 0) return "an empty file";
  // Each magic is a prefix; a buffer shorter than one skips it rather than matching.
  for (const NamedFormat& magic : kMagics) {
    const size_t length = std::strlen(magic.extension);
    if (size >= length && std::memcmp(bytes, magic.extension, length) == 0) {
      return std::string("a damaged or cut-short ") + magic.format + " header";
    }
  }
  bool all_zero = true;
  for (size_t i = 0; i < size && all_zero; ++i) all_zero = bytes[i] == 0;
  if (all_zero) return "nothing but zero bytes";
  if (mostly_text(bytes, size)) return "text";
  return "no audio header this program reads";
}

}  // namespace zelmar
