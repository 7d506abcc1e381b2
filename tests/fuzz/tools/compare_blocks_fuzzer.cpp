// The block comparison over two documents cut from the input (the first two
// bytes choose the look-ahead size and the minimal match, the third where
// the input is cut): the records must tile both documents, in order, with
// byte-equal matches of equal length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bytestore/document.h"
#include "bytestore/storage.h"
#include "tools/compare/compare.h"

namespace {

class Memory : public bl::Storage {
 public:
  explicit Memory(std::vector<uint8_t> bytes)
      : Storage(bl::StorageKind::kFile, "memory", kReadOnly, 0), bytes_(std::move(bytes)) {
    set_current_size(bytes_.size());
  }
  bool ReadRaw(uint64_t position, void* buffer, uint32_t count) override {
    if (position + count > bytes_.size()) return false;
    std::memcpy(buffer, bytes_.data() + position, count);
    return true;
  }
  bool WriteRaw(uint64_t, const void*, uint32_t) override { return false; }
  void SetSize(uint64_t) override {}
  void Append(const void*, uint32_t) override {}

 private:
  std::vector<uint8_t> bytes_;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t buffer = 8 + data[0] % 64;
  const uint32_t min_match = data[1] % 10;
  const size_t cut = size > 3 ? 3 + data[2] % (size - 3 + 1) : 3;
  std::vector<uint8_t> a(data + 3, data + cut), b(data + cut, data + size);
  bl::DocumentRef x = bl::CreateDocument(std::make_unique<Memory>(a));
  bl::DocumentRef y = bl::CreateDocument(std::make_unique<Memory>(b));
  uint64_t pa = 0, pb = 0;
  bool last_match = false;
  bl::compare::CompareBlocks(
      *x, *y, {false, buffer, min_match}, [&](const bl::compare::CompareRecord& r) {
        Check(r.a_start == pa && r.b_start == pb);
        Check(r.a_end >= r.a_start && r.b_end >= r.b_start);
        if (r.match) {
          Check(!last_match);
          Check(r.a_end - r.a_start == r.b_end - r.b_start);
          Check(std::memcmp(a.data() + r.a_start, b.data() + r.b_start, r.a_end - r.a_start) == 0);
        } else {
          Check(r.a_end > r.a_start || r.b_end > r.b_start);
        }
        last_match = r.match;
        pa = r.a_end;
        pb = r.b_end;
      });
  Check(pa == a.size() && pb == b.size());
  return 0;
}
