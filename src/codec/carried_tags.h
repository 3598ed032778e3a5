// The input's tags and pictures carried into the output, through TagLib, inside the codec helper:
// tags are untrusted input like the sound. Loudness tags that the processing makes wrong are left
// behind.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "codec/output_format.h"

namespace zelmar {

struct CarriedPicture {
  std::string mime;         // "image/png"
  int type = 3;             // the ID3 / FLAC picture type: 3 is the front cover
  std::string description;  // UTF-8
  std::string bytes;        // the picture's file, unchanged
};

struct CarriedTags {
  // Fields by their common names (TITLE, ARTIST, TRACKNUMBER, ...), values in UTF-8.
  std::map<std::string, std::vector<std::string>> fields;
  std::vector<CarriedPicture> pictures;
  // What the input holds that no output can take as it is (private frames, ...), by name.
  std::vector<std::string> left_behind;
};

// Whether a field is a loudness tag that processing makes wrong (REPLAYGAIN_*, R128_*_GAIN,
// iTunNORM).
bool is_stale_loudness_field(const std::string& name);

// Adds the loudness tags of a written sound measured at `lufs` (integrated) and `true_peak_dbtp`,
// the track's or with `album` the album's: REPLAYGAIN_*_GAIN against -18 LUFS ("-6.50 dB") and
// REPLAYGAIN_*_PEAK (the true peak as a linear factor, "0.891251"); for Opus, which has no peak
// tag, R128_*_GAIN against -23 LUFS in Q7.8 ("-1664"). Nothing for an unmeasured sound (NaN).
void add_loudness_fields(CarriedTags& tags, OutputFormat format, bool album, double lufs,
                         double true_peak_dbtp);

// Reads the tags of the audio file open on `fd` (from its start, without moving its offset);
// `name` is for messages. A file in no tag format TagLib knows has none. A damaged tag, or a
// field whose text is not valid UTF-8, is dropped with one warning line on `messages`.
// With `keep_loudness` the loudness tags are kept (an output of our own, tagged again).
CarriedTags read_carried_tags(int fd, const char* name, std::FILE* messages,
                              bool keep_loudness = false);

// Writes `tags` into the finished output open on `fd` (readable, writable and seekable) in
// `format`, in place of the tags it has. What the format cannot hold is dropped; with `verbose` one line on `messages` names
// it. False (after one line) when the output could not be written again.
bool write_carried_tags(int fd, OutputFormat format, const CarriedTags& tags, const char* name,
                        bool verbose, std::FILE* messages);

}  // namespace zelmar
