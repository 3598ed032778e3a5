// What a tag declares against what it holds, for the damage TagLib passes over without a word (it
// drops the piece, or everything after it): a Vorbis comment that is not valid UTF-8 or runs past
// its block, a picture in a comment that cannot be read, an ID3v2 frame whose size runs past its
// tag. Each function returns the names of the damaged pieces, empty for a sound tag.
#pragma once

#include <string>
#include <vector>

namespace zelmar {

// A Vorbis comment block as FLAC and Ogg carry it, from its vendor's length on.
std::vector<std::string> damaged_vorbis_comments(const std::string& block);

// An ID3v2 tag from its 10-byte header on (`tag` may be cut short where the file ends).
std::vector<std::string> damaged_id3v2_frames(const std::string& tag);

// The bytes of the file's Vorbis comment: a FLAC's VORBIS_COMMENT block found through its metadata
// blocks from `start` (the offset of "fLaC"); empty without one. A block header running past
// the file's end is named in `damaged`.
std::string flac_vorbis_comment(int fd, long start, std::vector<std::string>& damaged);

}  // namespace zelmar
