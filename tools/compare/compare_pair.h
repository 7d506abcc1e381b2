// The comparison pair: the two documents being compared and the mode.  Only
// one pair exists at a time; starting a comparison dissolves the previous
// pair (both documents forget their partner, their difference marks and
// their results, and the listener repaints their views).  A pair also ends
// when one of its documents is released.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bytestore/document.h"
#include "tools/compare/compare.h"

namespace bl {
class EditBuffer;
}

namespace bl::compare {

class ComparePair {
 public:
  ComparePair() = default;
  ~ComparePair() { Dissolve(); }
  ComparePair(const ComparePair&) = delete;
  ComparePair& operator=(const ComparePair&) = delete;

  // Told whenever the pair begins or ends (repaint both views).
  void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

  // Dissolves the previous pair and links a and b as partners.
  void Begin(Document& a, Document& b, const CompareSettings& settings);
  void Dissolve();

  bool active() const { return first_ != nullptr; }
  Document* first() const { return first_; }
  Document* second() const { return second_; }
  const CompareSettings& settings() const { return settings_; }
  bool byte_by_byte() const { return active() && settings_.byte_by_byte; }
  // The partner of a document of a byte-by-byte pair, or null.
  Document* ByteByBytePartner(const Document& document) const;

  // Block mode: a record arrived; a difference also marks both documents
  // (mark layer 0: kind 1 where the other side is empty, else kind 0).
  void AddRecord(const CompareRecord& record);
  const std::vector<CompareRecord>& records() const { return records_; }

 private:
  void Ended();

  Document* first_ = nullptr;
  Document* second_ = nullptr;
  CompareSettings settings_;
  std::vector<CompareRecord> records_;
  std::function<void()> listener_;
};

// The marks of one difference record on the two documents' edit buffers
// (either may be null: a read-only document has none).
void MarkDifference(EditBuffer* a, EditBuffer* b, const CompareRecord& record);

// Fills marks[i] with 1 where byte i of [position, position + count) of the
// document differs from its partner's byte at the same offset (or the
// partner has none there).  data holds the document's own bytes.
void MarkByteDifferences(Document& partner, uint64_t position, const uint8_t* data, uint32_t count,
                         uint8_t* marks);

}  // namespace bl::compare
