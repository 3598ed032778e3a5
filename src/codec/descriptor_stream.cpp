/*
 * Gives TagLib a file stream over an already open descriptor, keeping its own position and reading
 * with read_fully_at and writing with pwrite at that position. insert and removeBlock rewrite the
 * tail in place: they read everything after the affected range into memory, write the new bytes
 * and then that tail, and truncate to the new end. Once a write or truncate fails, intact_ turns
 * false and later writes and truncates are skipped.
 */
#include "codec/descriptor_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "io/posix_file.h"

namespace zelmar {

DescriptorStream::DescriptorStream(int fd, std::string name, bool writable)
    : fd_(fd), name_(std::move(name)), writable_(writable) {}

TagLib::FileName DescriptorStream::name() const { return name_.c_str(); }

TagLib::ByteVector DescriptorStream::readBlock(unsigned long length) {
  // A damaged size asks for more than there is: read what there is.
  const long available = std::max(0L, this->length() - position_);
  // Takes the smaller of what is asked and what remains: at position 90 of a 100-byte file, a
  // request for 50 bytes reads 10.
  const auto wanted = static_cast<unsigned long>(available) < length
                          ? static_cast<unsigned long>(available)
                          : length;
  TagLib::ByteVector block(static_cast<unsigned int>(wanted), '\0');
  const ptrdiff_t got = wanted == 0 ? 0 : read_fully_at(fd_, block.data(), wanted, position_);
  // A short or failed read shrinks the block, and the position then moves only by the bytes
  // actually read.
  block.resize(got > 0 ? static_cast<unsigned int>(got) : 0);
  position_ += static_cast<long>(block.size());
  return block;
}

void DescriptorStream::write_at(long offset, const TagLib::ByteVector& data) {
  if (!writable_ || !intact_) return;
  for (size_t done = 0; done < data.size();) {
    const ssize_t put = pwrite(fd_, data.data() + done, data.size() - done,
                               offset + static_cast<long>(done));
    // An interrupted write is retried; any other failure, or a write of zero bytes, marks the
    // stream as no longer intact.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      intact_ = false;
      return;
    }
    done += static_cast<size_t>(put);
  }
}

void DescriptorStream::writeBlock(const TagLib::ByteVector& data) {
  write_at(position_, data);
  position_ += static_cast<long>(data.size());
}

TagLib::ByteVector DescriptorStream::read_from(long offset) {
  const long saved = position_;
  position_ = offset;
  // Restores the caller's position, so read_from leaves the stream where it was.
  TagLib::ByteVector rest = readBlock(static_cast<unsigned long>(std::max(0L, length() - offset)));
  position_ = saved;
  return rest;
}

void DescriptorStream::insert(const TagLib::ByteVector& data, unsigned long start,
                              unsigned long replace) {
  const long from = static_cast<long>(start);
  // For a 30-byte file with start 10, replace 4 and 6 bytes of data, rest is bytes 14..29 (16
  // bytes); it is written at 16, the file is cut to 32 bytes and the position becomes 16.
  TagLib::ByteVector rest = read_from(from + static_cast<long>(replace));
  write_at(from, data);
  write_at(from + static_cast<long>(data.size()), rest);
  // The cut matters when the new data is shorter than the range it replaces, since the old bytes
  // would otherwise remain past the new end.
  truncate(from + static_cast<long>(data.size() + rest.size()));
  position_ = from + static_cast<long>(data.size());
}

void DescriptorStream::removeBlock(unsigned long start, unsigned long length) {
  const long from = static_cast<long>(start);
  TagLib::ByteVector rest = read_from(from + static_cast<long>(length));
  write_at(from, rest);
  truncate(from + static_cast<long>(rest.size()));
  position_ = from;
}

bool DescriptorStream::readOnly() const { return !writable_; }

bool DescriptorStream::isOpen() const { return fd_ >= 0; }

void DescriptorStream::seek(long offset, Position p) {
  const long base = p == Beginning ? 0 : p == Current ? position_ : length();
  position_ = std::max(0L, base + offset);
}

long DescriptorStream::tell() const { return position_; }

long DescriptorStream::length() {
  struct stat info {};
  // When fstat fails the length is 0, so readBlock then returns an empty block.
  return fstat(fd_, &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

void DescriptorStream::truncate(long length) {
  if (!writable_ || !intact_) return;
  if (ftruncate(fd_, length) != 0) intact_ = false;
}

}  // namespace zelmar
