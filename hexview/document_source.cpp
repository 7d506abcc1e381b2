#include "hexview/document_source.h"

#include "bytestore/data_cursor.h"
#include "hexview/colors.h"

#include <algorithm>
#include <cstring>

namespace bl::hexview {

void DocumentByteSource::ReadRow(uint64_t position, uint32_t count, uint8_t* data, uint8_t* attrs) {
  auto lock = document_.Lock();
  while (count > 0) {
    PageSpan page = document_.PageAt(position);
    if (page.valid == 0) {
      // Nothing loaded past this point (the size shrank under the view).
      std::memset(data, 0, count);
      std::memset(attrs, kAttrUncommitted, count);
      return;
    }
    uint32_t n = std::min(count, page.valid);
    std::memcpy(data, page.data, n);
    std::memcpy(attrs, page.attrs, n);
    position += n;
    data += n;
    attrs += n;
    count -= n;
  }
}

void DocumentByteSource::ReadBytes(uint64_t position, uint8_t* data, uint64_t count) {
  bl::ReadBytes(document_, position, data, count);
}

}  // namespace bl::hexview
