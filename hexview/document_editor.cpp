#include "hexview/document_editor.h"

#include "bytestore/edit_buffer.h"

namespace bl::hexview {

ViewChange DocumentEditor::ToViewChange(const ChangeNotice& n) {
  ViewChange c;
  c.kind = (n.kind & ChangeNotice::kSizeChanged ? ViewChange::kSizeChanged : 0) |
           (n.kind & ChangeNotice::kBitRange ? ViewChange::kBitRange : 0);
  c.start = n.start;
  c.end = n.end;
  c.start_bit = n.start_bit;
  c.end_bit = n.end_bit;
  c.caret_bit = n.caret_bit;
  return c;
}

namespace {

template <class Fn>
bool Run(ViewChange& change, Fn&& fn) {
  ChangeNotice notice;
  bool changed = fn(notice);
  change = DocumentEditor::ToViewChange(notice);
  return changed;
}

}  // namespace

bool DocumentEditor::TypeByte(uint64_t position, uint8_t value, bool insert, ViewChange& change) {
  return Run(change,
             [&](ChangeNotice& n) { return bl::TypeByte(document_, position, value, insert, n); });
}

bool DocumentEditor::TypeNibble(uint64_t position, uint8_t digit, bool low_half, bool insert,
                                ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) {
    return bl::TypeNibble(document_, position, digit, low_half, insert, n);
  });
}

bool DocumentEditor::TypeBit(uint64_t position, int bit_index, bool value, bool insert,
                             ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) {
    return bl::TypeBit(document_, position, static_cast<uint32_t>(bit_index), value, insert, n);
  });
}

bool DocumentEditor::DeleteKey(uint64_t position, ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) { return bl::DeleteKey(document_, position, n); });
}

bool DocumentEditor::BackspaceKey(uint64_t position, ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) { return bl::BackspaceKey(document_, position, n); });
}

bool DocumentEditor::TakeBackTyped(ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) { return bl::TakeBackTyped(document_, n); });
}

bool DocumentEditor::EndTypingRun() {
  return bl::EndTypingRun(document_);
}

bool DocumentEditor::DeleteRange(uint64_t start, uint64_t end, ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) { return bl::DeleteRange(document_, start, end, n); });
}

bool DocumentEditor::WriteBlock(uint64_t position, const uint8_t* data, uint32_t length,
                                bool insert, ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) {
    // A paste never loses part of its bytes: a fixed-size document refuses
    // one that would grow it before anything changes.
    return insert ? bl::InsertBytes(document_, position, data, length, n)
                  : bl::OverwriteBytes(document_, position, data, length, n, true);
  });
}

bool DocumentEditor::ReplaceRange(uint64_t position, uint64_t old_length, const uint8_t* data,
                                  uint32_t length, ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) {
    return bl::ReplaceRange(document_, position, old_length, data, length, n);
  });
}

bool DocumentEditor::Undo(ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) { return bl::Undo(document_, n); });
}

bool DocumentEditor::Redo(ViewChange& change) {
  return Run(change, [&](ChangeNotice& n) { return bl::Redo(document_, n); });
}

}  // namespace bl::hexview
