#include "tools/compare/compare_pair.h"

#include <algorithm>
#include <vector>

#include "bytestore/edit_buffer.h"

namespace bl::compare {

void ComparePair::Begin(Document& a, Document& b, const CompareSettings& settings) {
  Dissolve();
  first_ = &a;
  second_ = &b;
  settings_ = settings;
  Document::LinkPartners(a, b, [this] { Ended(); });
  if (listener_) listener_();
}

void ComparePair::Dissolve() {
  if (first_) first_->EndComparison();  // calls Ended
}

void ComparePair::Ended() {
  for (Document* d : {first_, second_}) {
    if (auto* buffer = d ? dynamic_cast<EditBuffer*>(d->edit_layer()) : nullptr) {
      buffer->ClearMarks(0);
    }
  }
  first_ = second_ = nullptr;
  records_.clear();
  if (listener_) listener_();
}

Document* ComparePair::ByteByBytePartner(const Document& document) const {
  if (!byte_by_byte()) return nullptr;
  if (&document == first_) return second_;
  if (&document == second_) return first_;
  return nullptr;
}

void ComparePair::AddRecord(const CompareRecord& record) {
  records_.push_back(record);
  if (record.match || !active()) return;
  MarkDifference(dynamic_cast<EditBuffer*>(first_->edit_layer()),
                 dynamic_cast<EditBuffer*>(second_->edit_layer()), record);
}

void MarkDifference(EditBuffer* a, EditBuffer* b, const CompareRecord& record) {
  const bool a_empty = record.a_start == record.a_end;
  const bool b_empty = record.b_start == record.b_end;
  if (a && !a_empty) a->AddMark(0, b_empty ? 1 : 0, record.a_start, record.a_end);
  if (b && !b_empty) b->AddMark(0, a_empty ? 1 : 0, record.b_start, record.b_end);
}

void MarkByteDifferences(Document& partner, uint64_t position, const uint8_t* data, uint32_t count,
                         uint8_t* marks) {
  const uint64_t size = partner.GetSize();
  uint32_t present =
      position < size ? static_cast<uint32_t>(std::min<uint64_t>(count, size - position)) : 0;
  std::vector<uint8_t> other(present);
  if (present) partner.Read(position, other.data(), nullptr, present);
  for (uint32_t i = 0; i < count; ++i) marks[i] = i >= present || data[i] != other[i];
}

}  // namespace bl::compare
