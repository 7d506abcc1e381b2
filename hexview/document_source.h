// The view's byte source over a Document: rows are read through the
// document's page cache under its lock.
#pragma once

#include "bytestore/document.h"
#include "hexview/view_interfaces.h"

namespace bl::hexview {

class DocumentByteSource : public ByteSource {
 public:
  explicit DocumentByteSource(Document& document, uint64_t base_offset = 0)
      : document_(document), base_offset_(base_offset) {}

  uint64_t Size() override { return document_.GetSize(); }
  void ReadRow(uint64_t position, uint32_t count, uint8_t* data, uint8_t* attrs) override;
  void ReadBytes(uint64_t position, uint8_t* data, uint64_t count) override;
  uint64_t BaseOffset() override { return base_offset_; }
  void set_base_offset(uint64_t offset) { base_offset_ = offset; }
  Document& document() { return document_; }

 private:
  Document& document_;
  uint64_t base_offset_;
};

}  // namespace bl::hexview
