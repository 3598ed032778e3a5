// The output's format, chosen by the output name's extension (any case), as sox and ffmpeg do.
// Plain data, no codec library: the program decides before any processing whether it can write
// the output at all.
#pragma once

namespace zelmar {

enum class OutputFormat {
  wav,
  raw,  // headerless little-endian PCM (".raw", ".pcm")
  flac,
  mp3,
  ogg_vorbis,
  ogg_opus,
  aiff,
  caf,
  w64,
  rf64,
  au,
  m4a,   // AAC-LC in an M4A file; ALAC when the input is ALAC
  alac,  // ALAC in an M4A file
};

enum class OutputKind {
  writable,    // `format` says which
  unwritable,  // an audio format this program cannot write (".aac", ".wma"...)
  unknown,     // no extension, or one that names no audio format
};

struct OutputChoice {
  OutputKind kind = OutputKind::unknown;
  OutputFormat format = OutputFormat::wav;
};

// What the extension of `path` asks for.
OutputChoice output_format_for_name(const char* path);

// True for the formats written as M4A files (by the M4A helper).
inline bool is_m4a_format(OutputFormat format) {
  return format == OutputFormat::m4a || format == OutputFormat::alac;
}

// The short token that names `format` on the codec helper's command line ("flac", "mp3"...).
const char* output_format_token(OutputFormat format);

// The extension a file of `format` gets (batch outputs): the token, but "m4a" for ALAC.
const char* output_format_extension(OutputFormat format);

// The format a word of --output-format names: an extension's, or "alac".
OutputChoice output_format_for_word(const char* word);

// The format a token names; false when the token names none.
bool output_format_from_token(const char* token, OutputFormat& format);

// The extensions that can be written, for messages: "wav, flac, mp3, ...".
const char* writable_extensions();

}  // namespace zelmar
