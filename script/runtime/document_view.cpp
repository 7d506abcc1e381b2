#include "script/runtime/document_view.h"

#include "bytestore/data_cursor.h"

namespace bl::script {

void DocumentDataView::ReadBytes(uint64_t position, void* buffer, uint64_t count) {
  if (count == 0) return;
  bl::ReadBytes(*document_, position, buffer, count);
}

uint64_t DocumentDataView::ReadBits(uint64_t bit_position, uint32_t count) {
  return bl::ReadBits(*document_, bit_position, count);
}

int64_t DocumentDataView::ReadBitsSigned(uint64_t bit_position, uint32_t count) {
  return bl::ReadBitsSigned(*document_, bit_position, count);
}

uint64_t DocumentDataView::ReadableLimit() {
  return bl::ReadableLimit(*document_);
}

}  // namespace bl::script
