// A TagLib stream over a descriptor the codec helper already holds, so that tags are read and
// written through the calls its sandbox allows (pread, pwrite, fstat, ftruncate) and no file is
// opened by name. Reads never change the descriptor's own offset, which the program shares.
#pragma once

#include <taglib/tiostream.h>

#include <string>

namespace zelmar {

class DescriptorStream : public TagLib::IOStream {
 public:
  // `name` is for TagLib's messages only; `writable` allows the writing calls.
  DescriptorStream(int fd, std::string name, bool writable);

  TagLib::FileName name() const override;
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start = 0,
              unsigned long replace = 0) override;
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
  bool readOnly() const override;
  bool isOpen() const override;
  void seek(long offset, Position p = Beginning) override;
  long tell() const override;
  long length() override;
  void truncate(long length) override;

  // False once a write failed: the file may be half written.
  bool intact() const { return intact_; }

 private:
  // The bytes from `offset` to the end.
  TagLib::ByteVector read_from(long offset);
  void write_at(long offset, const TagLib::ByteVector& data);

  int fd_;
  std::string name_;
  bool writable_;
  bool intact_ = true;
  long position_ = 0;
};

}  // namespace zelmar
