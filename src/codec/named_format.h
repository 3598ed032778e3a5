// What a file's name promises about its content. A name that says a compressed or container
// format whose bytes are nothing of the kind is an input error, not headerless samples: processed
// as such, a damaged or foreign file would come out as noise written with exit status 0.
#pragma once

#include <cstddef>
#include <string>

namespace zelmar {

// The format that the extension of `path` names (any case): "FLAC" for ".flac", "MP3" for ".mp3",
// "Ogg" for ".ogg", ".oga" and ".opus", "AIFF", "CAF", "W64", "RF64", "AU", "MP4/M4A" and the
// like; null for ".wav", ".raw", ".pcm", no extension, or one that names no audio format.
const char* format_named_by(const char* path);

// What the first `size` bytes of a file look like when no audio header was recognised in them,
// for the line that refuses it: "a damaged or cut-short FLAC header", "text", "nothing but zero
// bytes", "an empty file" or "no audio header this program reads".
std::string unrecognised_content(const unsigned char* bytes, size_t size);

}  // namespace zelmar
