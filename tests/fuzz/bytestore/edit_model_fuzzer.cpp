// The edit buffer against a byte-vector model: random edits, undo, redo and
// saves (some of them failing after a number of writes) with extreme counts
// and positions.  Every refused edit leaves the content as it was, the
// content always equals the model's, and the document is unmodified exactly
// in the state whose bytes the storage holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/saving.h"
#include "bytestore/storage.h"

namespace bl {
namespace {

// A storage over memory whose writes (and size changes) fail after a count.
class MemoryStorage : public Storage {
 public:
  explicit MemoryStorage(std::vector<uint8_t> bytes)
      : Storage(StorageKind::kFile, "memory", 0, 0), bytes_(std::move(bytes)) {
    set_current_size(bytes_.size());
  }
  bool ReadRaw(uint64_t position, void* buffer, uint32_t count) override {
    if (position > bytes_.size() || count > bytes_.size() - position) return false;
    std::memcpy(buffer, bytes_.data() + position, count);
    return true;
  }
  bool WriteRaw(uint64_t position, const void* data, uint32_t count) override {
    if (Fails()) return false;
    if (position + count > bytes_.size()) bytes_.resize(position + count);
    std::memcpy(bytes_.data() + position, data, count);
    return true;
  }
  void SetSize(uint64_t size) override {
    if (Fails()) Raise("SetSize error");
    bytes_.resize(size);
    set_current_size(size);
  }
  void Append(const void* data, uint32_t count) override { WriteRaw(bytes_.size(), data, count); }
  void ReportError(const char* operation) override { Raise("%s", operation); }

  bool Fails() {
    if (writes_left < 0) return false;
    if (writes_left == 0) return true;
    --writes_left;
    return false;
  }

  std::vector<uint8_t> bytes_;
  int writes_left = -1;
};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Mostly small numbers below limit, sometimes ones near 2^63 or 2^64.
  uint64_t Number(uint64_t limit) {
    const uint8_t kind = Byte();
    uint64_t v = 0;
    for (int i = 0; i < 2; ++i) v = v << 8 | Byte();
    switch (kind % 8) {
      case 6:
        return ~uint64_t{0} - v;
      case 7:
        return (uint64_t{1} << 63) + v;
      default:
        return limit ? v % limit : 0;
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr uint64_t kModelLimit = 1 << 20;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> Content(Document& doc) {
  std::vector<uint8_t> out(doc.GetSize());
  if (!out.empty()) doc.Read(0, out.data(), nullptr, static_cast<uint32_t>(out.size()));
  return out;
}

void Run(const uint8_t* data, size_t size) {
  Input in(data, size);
  std::vector<uint8_t> model(64);
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<uint8_t>(i * 7);
  auto owned = std::make_unique<MemoryStorage>(model);
  MemoryStorage* storage = owned.get();
  DocumentRef doc = CreateDocument(std::move(owned));
  EditBuffer& buffer = EnableEditing(*doc);
  std::vector<std::vector<uint8_t>> states{model};
  size_t current = 0;
  long saved = 0;  // the state the storage holds, -1 for none

  for (int steps = 0; !in.empty() && steps < 200; ++steps) {
    const uint64_t s = model.size();
    const uint8_t op = in.Byte() % 10;
    const uint64_t depth = buffer.undo_depth();
    std::vector<uint8_t> expect = model;
    std::vector<uint8_t> mid;  // after the first of two records (an overwrite with a rest)
    bool refused = false;
    ChangeNotice n;
    uint8_t pattern[3] = {in.Byte(), in.Byte(), in.Byte()};
    const uint32_t plen = 1 + in.Byte() % 3;
    auto pattern_bytes = [&](uint64_t phase, uint64_t count) {
      std::vector<uint8_t> v(count);
      for (uint64_t i = 0; i < count; ++i) v[i] = pattern[(phase + i) % plen];
      return v;
    };
    auto edit = [&](auto&& fn) { refused = !Guard(fn); };
    switch (op) {
      case 0: {  // insert
        const uint64_t p = in.Number(s + 2);
        const uint32_t k = 1 + static_cast<uint32_t>(in.Number(300) % 300);
        const auto v = pattern_bytes(0, k);
        edit([&] { InsertBytes(*doc, p, v.data(), k, n); });
        if (p <= s) expect.insert(expect.begin() + p, v.begin(), v.end());
        break;
      }
      case 1: {  // delete
        const uint64_t a = in.Number(s + 2), b = in.Number(s + 2);
        edit([&] { DeleteRange(*doc, a, b, n); });
        const uint64_t e = std::min(b, s);
        if (a < e) expect.erase(expect.begin() + a, expect.begin() + e);
        break;
      }
      case 2:    // fill (overwrite), the rest inserted
      case 3: {  // insert pattern
        const uint64_t p = in.Number(s + 2);
        const uint64_t count = in.Number(2000);
        const bool insert = op == 3;
        edit([&] {
          EditRequest r;
          r.position = p;
          r.data = pattern;
          r.length = plen;
          r.count = count;
          r.insert = insert;
          FillPattern(*doc, r, n);
          if (r.rest_pending)
            EditBufferOf(*doc).InsertPattern(r.position, r.data, r.length, r.count, n, r.phase);
        });
        if (count == 0 || count >= kModelLimit) break;
        if (insert) {
          if (p <= s) {
            auto v = pattern_bytes(0, count);
            expect.insert(expect.begin() + p, v.begin(), v.end());
          }
        } else {
          // An overwrite that starts beyond the end appends at the end.
          const uint64_t at = std::min(p, s);
          auto v = pattern_bytes(0, count);
          if (at < s && at + count > s) {
            mid = model;
            std::copy(v.begin(), v.begin() + static_cast<long>(s - at), mid.begin() + at);
          }
          if (at + count > expect.size()) expect.resize(at + count);
          std::copy(v.begin(), v.end(), expect.begin() + at);
        }
        break;
      }
      case 4: {  // overwrite a block
        const uint64_t p = in.Number(s + 2);
        const uint32_t k = 1 + static_cast<uint32_t>(in.Number(300) % 300);
        auto v = pattern_bytes(1, k);
        edit([&] {
          EditRequest r;
          r.position = p;
          r.data = v.data();
          r.length = k;
          WriteBlock(*doc, r, n);
          if (r.rest_pending) InsertBytes(*doc, r.position, r.data, r.length, n);
        });
        const uint64_t at = std::min(p, s);
        if (at < s && at + k > s) {
          mid = model;
          std::copy(v.begin(), v.begin() + static_cast<long>(s - at), mid.begin() + at);
        }
        if (at + k > expect.size()) expect.resize(at + k);
        std::copy(v.begin(), v.end(), expect.begin() + at);
        break;
      }
      case 5: {  // replace
        const uint64_t p = in.Number(s + 2), old = in.Number(40);
        const uint32_t k = static_cast<uint32_t>(in.Number(40) % 40);
        auto v = pattern_bytes(2, k);
        edit([&] { ReplaceRange(*doc, p, old, v.data(), k, n); });
        const uint64_t o = p < s ? std::min(old, s - p) : 0;
        if (o) {
          expect.erase(expect.begin() + p, expect.begin() + p + o);
          expect.insert(expect.begin() + p, v.begin(), v.end());
        }
        break;
      }
      case 6:
        if (Undo(*doc, n)) {
          Check(current > 0);
          expect = states[--current];
        }
        break;
      case 7:
        if (Redo(*doc, n)) {
          Check(current + 1 < states.size());
          expect = states[++current];
        }
        break;
      case 8:
      case 9: {  // save, or a save that fails after a few writes
        if (NeedsRewrite(*doc, kInPlaceLimit)) break;
        storage->writes_left = op == 9 ? in.Byte() % 4 : -1;
        const bool ok = SaveDocument(*doc, "", SaveMode::kSave);
        storage->writes_left = -1;
        if (ok) {
          Check(storage->bytes_ == model);
          saved = static_cast<long>(current);
        } else {
          saved = -1;
        }
        break;
      }
    }
    if (op <= 5) {
      const uint64_t added = buffer.undo_depth() - depth;
      if (refused || added == 0) {
        // Refused or without effect: nothing changed.
        expect = model;
      } else {
        Check(added == 1 || (added == 2 && !mid.empty()));
        states.resize(current + 1);
        if (saved > static_cast<long>(current)) saved = -1;
        if (added == 2) {
          states.push_back(mid);
          ++current;
        }
        states.push_back(expect);
        ++current;
      }
    }
    if (expect.size() >= kModelLimit) std::abort();
    model = expect;
    Check(doc->GetSize() == model.size());
    Check(Content(*doc) == model);
    Check(IsModified(*doc) == (saved != static_cast<long>(current)));
    buffer.CheckInvariants();
  }
}

}  // namespace
}  // namespace bl

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bl::Run(data, size);
  return 0;
}
