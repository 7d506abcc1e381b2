// Text decoding over arbitrary bytes: no crash, and the decoded text written
// back in its encoding gives the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const bl::DecodedText d = bl::DecodeText(bytes);
  const std::vector<uint8_t> back = bl::EncodeText(d.utf8, d.encoding);
  if (back.size() != size || !std::equal(back.begin(), back.end(), bytes.begin())) std::abort();
  return 0;
}
