// The data view of a run over an open document: reads go through the data
// cursor (page cache, staging area, range messages).  The view holds its own
// reference to the document for as long as hex values may read from it.
#pragma once

#include "bytestore/document.h"
#include "script/runtime/data_view.h"

namespace bl::script {

class DocumentDataView : public DataView {
 public:
  explicit DocumentDataView(DocumentRef document) : document_(std::move(document)) {}
  void ReadBytes(uint64_t position, void* buffer, uint64_t count) override;
  uint64_t ReadBits(uint64_t bit_position, uint32_t count) override;
  int64_t ReadBitsSigned(uint64_t bit_position, uint32_t count) override;
  uint64_t ReadableLimit() override;
  Document& document() const { return *document_; }

 private:
  DocumentRef document_;
};

}  // namespace bl::script
