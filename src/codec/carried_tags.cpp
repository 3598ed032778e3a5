/*
 * Carries an input file's tags over to an output file through TagLib, with each file reached by a
 * DescriptorStream on its descriptor. read_carried_tags reads the input's mapped properties into
 * text fields, skipping empty values and, unless kept, old loudness fields. It also notes the
 * items TagLib could not map, collects the pictures from whichever tag the format keeps them in,
 * and warns once about damage, whether TagLib reported it or the tag_damage checks found it.
 * add_loudness_fields can then put fresh gain figures into the same CarriedTags.
 * write_carried_tags opens the output read-write, dispatches on the output format and reports what
 * that format refused.
 */
#include "codec/carried_tags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "codec/descriptor_stream.h"
#include "codec/tag_damage.h"
#include "io/posix_file.h"

namespace zelmar {
namespace {

using TagLib::ByteVector;
using TagLib::String;

// Text goes through UTF-8 both ways (to8Bit(true) asks for UTF-8); bytes are copied as they are.
std::string utf8(const String& text) { return text.to8Bit(true); }
String text_of(const std::string& utf8_text) { return String(utf8_text, String::UTF8); }
std::string bytes_of(const ByteVector& bytes) { return std::string(bytes.data(), bytes.size()); }
ByteVector byte_vector(const std::string& bytes) {
  return ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// Each char is cast to unsigned char first, because toupper and tolower take only values an
// unsigned char can hold (or EOF), and bytes above 127 would otherwise arrive negative.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether the file starts as a container whose tags TagLib reads: when TagLib then finds it
// unreadable, its tags are damaged.
bool has_tagged_container_start(int fd) {
  // A file shorter than 12 bytes never counts as a tagged container, so its failed reading stays
  // silent.
  unsigned char head[12] = {};
  if (read_fully_at(fd, head, sizeof head, 0) != static_cast<ptrdiff_t>(sizeof head)) return false;
  // Each magic is compared only over its own length, so "ID3" needs just three bytes to match.
  for (const char* magic : {"fLaC", "OggS", "RIFF", "FORM", "ID3"}) {
    if (std::memcmp(head, magic, std::strlen(magic)) == 0) return true;
  }
  // An MP4 begins with a box whose four-byte size comes before its type `ftyp`.
  return std::memcmp(head + 4, "ftyp", 4) == 0;
}

void add_picture(CarriedTags& tags, const String& mime, int type, const String& description,
                 const ByteVector& bytes, bool& damaged) {
  // A picture with no bytes is not kept: it only marks the tags as damaged.
  if (bytes.isEmpty()) {
    damaged = true;
    return;
  }
  tags.pictures.push_back({utf8(mime), type, utf8(description), bytes_of(bytes)});
}

void add_id3_pictures(TagLib::ID3v2::Tag* tag, CarriedTags& tags, bool& damaged) {
  if (tag == nullptr) return;
  // A frame listed as APIC that is not an AttachedPictureFrame is passed over.
  for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
    const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (picture == nullptr) continue;
    add_picture(tags, picture->mimeType(), picture->type(), picture->description(),
                picture->picture(), damaged);
  }
}

void add_flac_pictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, CarriedTags& tags,
                       bool& damaged) {
  for (const TagLib::FLAC::Picture* picture : pictures) {
    add_picture(tags, picture->mimeType(), picture->type(), picture->description(),
                picture->data(), damaged);
  }
}

// JPEG and every unknown cover format are both reported as image/jpeg.
const char* cover_mime(TagLib::MP4::CoverArt::Format format) {
  switch (format) {
    case TagLib::MP4::CoverArt::PNG:
      return "image/png";
    case TagLib::MP4::CoverArt::BMP:
      return "image/bmp";
    case TagLib::MP4::CoverArt::GIF:
      return "image/gif";
    default:
      return "image/jpeg";
  }
}

void add_mp4_pictures(TagLib::MP4::Tag* tag, CarriedTags& tags, bool& damaged) {
  // MP4 covers carry no picture type, so each is stored as a front cover with an empty
  // description.
  if (tag == nullptr || !tag->contains("covr")) return;
  for (const TagLib::MP4::CoverArt& cover : tag->item("covr").toCoverArtList()) {
    add_picture(tags, cover_mime(cover.format()), TagLib::FLAC::Picture::FrontCover, "",
                cover.data(), damaged);
  }
}

// The pictures, in whichever tag the file's format keeps them.
void add_pictures(TagLib::File* file, CarriedTags& tags, bool& damaged) {
  // FLAC, MPEG, WAV, AIFF and MP4 are checked by file class; any other file has its pictures read
  // only if its tag is a Xiph comment, which covers Ogg Vorbis and Opus.
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    add_flac_pictures(flac->pictureList(), tags, damaged);
  } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (mpeg->hasID3v2Tag()) add_id3_pictures(mpeg->ID3v2Tag(), tags, damaged);
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasID3v2Tag()) add_id3_pictures(wav->ID3v2Tag(), tags, damaged);
  } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    // For AIFF, tag() is the file's ID3v2 tag.
    if (aiff->hasID3v2Tag()) add_id3_pictures(aiff->tag(), tags, damaged);
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    add_mp4_pictures(mp4->tag(), tags, damaged);
  } else if (auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
    add_flac_pictures(comment->pictureList(), tags, damaged);
  }
}

// The damage TagLib passes over without a word in the file's Vorbis comment or ID3v2 tag at its
// start (tag_damage.h).
std::vector<std::string> silent_damage(int fd, DescriptorStream& stream, TagLib::File* file) {
  std::vector<std::string> damaged;
  std::string head(10, '\0');
  // A file shorter than 10 bytes reports no silent damage.
  if (read_fully_at(fd, head.data(), head.size(), 0) != 10) return damaged;
  // Only a FLAC file that starts with "fLaC" itself is checked. flac_vorbis_comment may add pieces
  // of its own to `damaged` before the comment block's checks append theirs.
  if (dynamic_cast<TagLib::FLAC::File*>(file) != nullptr && head.rfind("fLaC", 0) == 0) {
    const std::string block = flac_vorbis_comment(fd, 0, damaged);
    for (const std::string& piece : damaged_vorbis_comments(block)) damaged.push_back(piece);
  } else if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(file)) {
    // Packet 1 is the comment header. Its 8-byte "OpusTags" or 7-byte "\x03vorbis" signature is
    // stripped before the check, and any other packet start is left unchecked.
    const ByteVector packet = ogg->packet(1);
    const size_t signature = packet.startsWith("OpusTags") ? 8 : packet.startsWith("\x03vorbis") ? 7 : 0;
    if (signature > 0) damaged = damaged_vorbis_comments(bytes_of(packet).substr(signature));
  } else if (dynamic_cast<TagLib::MPEG::File*>(file) != nullptr && head.rfind("ID3", 0) == 0) {
    // The ID3v2 size is four bytes of 7 bits each, plus the 10-byte header. Bytes 00 00 02 01 give
    // 2<<7 | 1 = 257, so 267 bytes are claimed.
    const long claimed = 10 + ((head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 |
                               (head[8] & 0x7f) << 7 | (head[9] & 0x7f));
    // A claimed size past the end of the file is cut to the stream's length, and the frames are
    // checked only if that many bytes read back in full.
    std::string tag(static_cast<size_t>(std::min(claimed, stream.length())), '\0');
    if (read_fully_at(fd, tag.data(), tag.size(), 0) == static_cast<ptrdiff_t>(tag.size())) {
      damaged = damaged_id3v2_frames(tag);
    }
  }
  return damaged;
}

// Whether an item TagLib could not map is a picture (read on its own above).
bool is_picture_item(const std::string& name) {
  // These picture items were already read by add_pictures, so they are not listed as left behind.
  return name.rfind("APIC", 0) == 0 || name == "covr" || name == "METADATA_BLOCK_PICTURE";
}

}  // namespace

bool is_stale_loudness_field(const std::string& name) {
  // An M4A's freeform atoms are named "----:com.apple.iTunes:NAME".
  const std::string key = upper(name.substr(name.rfind(':') + 1));
  return key.rfind("REPLAYGAIN_", 0) == 0 || key == "R128_TRACK_GAIN" ||
         key == "R128_ALBUM_GAIN" || key.find("ITUNNORM") != std::string::npos;
}

void add_loudness_fields(CarriedTags& tags, OutputFormat format, bool album, double lufs,
                         double true_peak_dbtp) {
  // A loudness that is not finite, such as that of silence, adds no field.
  if (!std::isfinite(lufs)) return;
  const std::string scope = album ? "ALBUM" : "TRACK";
  char text[32];
  if (format == OutputFormat::ogg_opus) {
    // Opus gain is Q7.8 fixed point relative to -23 LUFS, clamped to 16 bits. At -14 LUFS, (-23 +
    // 14) x 256 gives "-2304".
    const double q78 = std::round((-23.0 - lufs) * 256.0);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(std::clamp(q78, -32768.0, 32767.0)));
    tags.fields["R128_" + scope + "_GAIN"] = {text};
    return;
  }
  // ReplayGain is relative to -18 LUFS, so -14 LUFS gives "-4.00 dB". A true peak of -1 dBTP gives
  // a linear peak of "0.891251", and one that is not finite gives 0.
  std::snprintf(text, sizeof text, "%.2f dB", -18.0 - lufs);
  tags.fields["REPLAYGAIN_" + scope + "_GAIN"] = {text};
  const double peak = std::isfinite(true_peak_dbtp) ? std::pow(10.0, true_peak_dbtp / 20.0) : 0.0;
  std::snprintf(text, sizeof text, "%.6f", peak);
  tags.fields["REPLAYGAIN_" + scope + "_PEAK"] = {text};
}

CarriedTags read_carried_tags(int fd, const char* name, std::FILE* messages,
                              bool keep_loudness) {
  CarriedTags tags;
  // The input is opened without write access, and audio properties are not read.
  DescriptorStream stream(fd, "", false);
  const TagLib::FileRef ref(&stream, false);
  if (ref.isNull()) {
    // An unreadable file is warned about only when its start looks like a tagged container; other
    // audio without tags passes silently.
    if (has_tagged_container_start(fd)) {
      std::fprintf(messages, "warning: the tags of '%s' are damaged and were left out\n", name);
    }
    return tags;
  }
  TagLib::File* file = ref.file();
  const TagLib::PropertyMap properties = file->properties();
  std::vector<std::string> damaged_fields;
  for (const auto& [key, values] : properties) {
    const std::string field = utf8(key);
    if (!keep_loudness && is_stale_loudness_field(field)) continue;
    // The entry is created on first use and erased again if none of its values is non-empty.
    std::vector<std::string>& kept = tags.fields[field];
    for (const String& value : values) {
      // TagLib reads text that is not valid UTF-8 as an empty text (tag_damage.h names it).
      if (!value.isEmpty()) kept.push_back(utf8(value));
    }
    if (kept.empty()) tags.fields.erase(field);
  }
  // Stale loudness items are dropped here even with keep_loudness, since only mapped fields can be
  // kept.
  for (const String& item : properties.unsupportedData()) {
    const std::string field = utf8(item);
    if (!is_picture_item(field) && !is_stale_loudness_field(field)) {
      tags.left_behind.push_back(field);
    }
  }
  bool damaged_picture = false;
  add_pictures(file, tags, damaged_picture);
  if (damaged_picture) damaged_fields.push_back("a picture");
  // Pieces are added once each, in order, after "a picture", so a repeated report does not repeat
  // in the warning.
  for (const std::string& piece : silent_damage(fd, stream, file)) {
    if (std::find(damaged_fields.begin(), damaged_fields.end(), piece) == damaged_fields.end()) {
      damaged_fields.push_back(piece);
    }
  }
  if (!damaged_fields.empty()) {
    std::string list;
    for (const std::string& field : damaged_fields) list += (list.empty() ? "" : ", ") + field;
    std::fprintf(messages, "warning: damaged tags of '%s' were left out: %s\n", name,
                 list.c_str());
  }
  return tags;
}

namespace {

// Builds the TagLib form of the fields, keys and values as UTF-8.
TagLib::PropertyMap property_map(const CarriedTags& tags) {
  TagLib::PropertyMap map;
  for (const auto& [key, values] : tags.fields) {
    TagLib::StringList list;
    for (const std::string& value : values) list.append(text_of(value));
    map.insert(text_of(key), list);
  }
  return map;
}

TagLib::FLAC::Picture* flac_picture(const CarriedPicture& picture) {
  // Allocated here and passed straight to an addPicture call.
  auto* made = new TagLib::FLAC::Picture;
  made->setMimeType(text_of(picture.mime));
  made->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.type));
  made->setDescription(text_of(picture.description));
  made->setData(byte_vector(picture.bytes));
  return made;
}

void add_id3_pictures(TagLib::ID3v2::Tag* tag, const CarriedTags& tags) {
  // The existing APIC frames are removed first, so pictures already in the output are not doubled.
  tag->removeFrames("APIC");
  for (const CarriedPicture& picture : tags.pictures) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setTextEncoding(String::UTF8);
    frame->setMimeType(text_of(picture.mime));
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.type));
    frame->setDescription(text_of(picture.description));
    frame->setPicture(byte_vector(picture.bytes));
    tag->addFrame(frame);
  }
}

void add_xiph_pictures(TagLib::Ogg::XiphComment* comment, const CarriedTags& tags) {
  // Existing pictures are removed first, for the same reason as the ID3 frames.
  comment->removeAllPictures();
  for (const CarriedPicture& picture : tags.pictures) comment->addPicture(flac_picture(picture));
}

// What the writing of one format did: the fields it refused, whether it took the pictures.
struct Written {
  // Left false when the file is not valid, so write_carried_tags warns that nothing was written.
  bool saved = false;
  TagLib::PropertyMap refused;
  bool pictures_kept = false;
};

// The stream is opened without reading audio properties; setProperties returns the fields FLAC's
// Vorbis comment refused.
Written write_flac(DescriptorStream& stream, const CarriedTags& tags) {
  Written written;
  TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid()) return written;
  written.refused = file.setProperties(property_map(tags));
  file.removePictures();
  for (const CarriedPicture& picture : tags.pictures) file.addPicture(flac_picture(picture));
  written.pictures_kept = true;
  written.saved = file.save();
  return written;
}

Written write_mp3(DescriptorStream& stream, const CarriedTags& tags) {
  Written written;
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid()) return written;
  // Passing true creates the ID3v2 tag when the file has none.
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
  written.refused = tag->setProperties(property_map(tags));
  add_id3_pictures(tag, tags);
  written.pictures_kept = true;
  // StripOthers removes any other tags, such as ID3v1 or APE, so only the ID3v2.4 tag holds the
  // fields.
  written.saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                            TagLib::ID3v2::v4);
  return written;
}

// Serves Ogg Vorbis and Ogg Opus, both of which keep their tags in a Xiph comment.
template <class OggFile>
Written write_ogg(DescriptorStream& stream, const CarriedTags& tags) {
  Written written;
  OggFile file(&stream, false);
  if (!file.isValid()) return written;
  written.refused = file.tag()->setProperties(property_map(tags));
  add_xiph_pictures(file.tag(), tags);
  written.pictures_kept = true;
  written.saved = file.save();
  return written;
}

// A WAV holds the fields RIFF INFO knows there for the players that read only that, and all of
// them with the pictures in its `id3 ` chunk.
Written write_wav(DescriptorStream& stream, const CarriedTags& tags) {
  Written written;
  TagLib::RIFF::WAV::File file(&stream, false);
  if (!file.isValid()) return written;
  const TagLib::PropertyMap map = property_map(tags);
  // What INFO refuses is not reported, since the ID3v2 tag also receives every field.
  file.InfoTag()->setProperties(map);
  written.refused = file.ID3v2Tag()->setProperties(map);
  add_id3_pictures(file.ID3v2Tag(), tags);
  written.pictures_kept = true;
  written.saved = file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers,
                            TagLib::ID3v2::v4);
  return written;
}

Written write_aiff(DescriptorStream& stream, const CarriedTags& tags) {
  Written written;
  TagLib::RIFF::AIFF::File file(&stream, false);
  if (!file.isValid()) return written;
  written.refused = file.tag()->setProperties(property_map(tags));
  add_id3_pictures(file.tag(), tags);
  written.pictures_kept = true;
  // Writes the AIFF's ID3v2 tag as version 2.4.
  written.saved = file.save(TagLib::ID3v2::v4);
  return written;
}

// An unlisted MIME type maps to Unknown, and its bytes are still written.
TagLib::MP4::CoverArt::Format cover_format(const std::string& mime) {
  if (mime == "image/png") return TagLib::MP4::CoverArt::PNG;
  if (mime == "image/jpeg" || mime == "image/jpg") return TagLib::MP4::CoverArt::JPEG;
  if (mime == "image/bmp") return TagLib::MP4::CoverArt::BMP;
  if (mime == "image/gif") return TagLib::MP4::CoverArt::GIF;
  return TagLib::MP4::CoverArt::Unknown;
}

// An M4A holds its pictures as `covr` atoms: the bytes and their format, no type or description.
Written write_mp4(DescriptorStream& stream, const CarriedTags& tags) {
  Written written;
  TagLib::MP4::File file(&stream, false);
  if (!file.isValid()) return written;
  TagLib::MP4::Tag* tag = file.tag();
  written.refused = tag->setProperties(property_map(tags));
  // ReplayGain has no atom of its own: players read it from freeform iTunes atoms.
  for (const auto& [key, values] : TagLib::PropertyMap(written.refused)) {
    if (!key.startsWith("REPLAYGAIN_")) continue;
    tag->setItem("----:com.apple.iTunes:" + text_of(lower(utf8(key))), TagLib::MP4::Item(values));
    written.refused.erase(key);
  }
  TagLib::MP4::CoverArtList covers;
  for (const CarriedPicture& picture : tags.pictures) {
    covers.append(TagLib::MP4::CoverArt(cover_format(picture.mime), byte_vector(picture.bytes)));
  }
  // With no pictures, any `covr` already in the file is removed rather than kept.
  if (covers.isEmpty()) {
    tag->removeItem("covr");
  } else {
    tag->setItem("covr", TagLib::MP4::Item(covers));
  }
  written.pictures_kept = true;
  written.saved = file.save();
  return written;
}

Written write_format(DescriptorStream& stream, OutputFormat format, const CarriedTags& tags) {
  switch (format) {
    case OutputFormat::flac:
      return write_flac(stream, tags);
    case OutputFormat::mp3:
      return write_mp3(stream, tags);
    case OutputFormat::ogg_vorbis:
      return write_ogg<TagLib::Ogg::Vorbis::File>(stream, tags);
    case OutputFormat::ogg_opus:
      return write_ogg<TagLib::Ogg::Opus::File>(stream, tags);
    case OutputFormat::wav:
      return write_wav(stream, tags);
    case OutputFormat::aiff:
      return write_aiff(stream, tags);
    case OutputFormat::m4a:
    // ALAC output is also an MP4 container, so it takes the same atoms as M4A.
    case OutputFormat::alac:
      return write_mp4(stream, tags);
    default:
      break;
  }
  // A format without tags: everything is left out, and nothing needs writing.
  Written none;
  // pictures_kept stays false, so write_carried_tags also lists any pictures as dropped.
  none.saved = true;
  none.refused = property_map(tags);
  return none;
}

}  // namespace

// Returns false only when the stream could not be used. A file TagLib could not save gets a
// warning but still counts as success. Items left behind at reading are listed with the refused
// ones when `verbose` is set.
bool write_carried_tags(int fd, OutputFormat format, const CarriedTags& tags, const char* name,
                        bool verbose, std::FILE* messages) {
  std::vector<std::string> dropped = tags.left_behind;
  // With no fields and no pictures the output is not opened at all.
  if (!tags.fields.empty() || !tags.pictures.empty()) {
    DescriptorStream stream(fd, name, true);
    const Written written = write_format(stream, format, tags);
    if (!stream.intact()) {
      std::fprintf(messages, "Could not write the tags into '%s'\n", name);
      return false;
    }
    if (!written.saved) {
      std::fprintf(messages, "warning: the tags could not be written into '%s'\n", name);
      return true;
    }
    for (const auto& [key, values] : written.refused) dropped.push_back(utf8(key));
    if (!written.pictures_kept && !tags.pictures.empty()) dropped.push_back("pictures");
  }
  if (verbose && !dropped.empty()) {
    std::string list;
    for (const std::string& field : dropped) list += (list.empty() ? "" : ", ") + field;
    std::fprintf(messages, "tags that '%s' cannot hold were left out: %s\n", name, list.c_str());
  }
  return true;
}

}  // namespace zelmar
