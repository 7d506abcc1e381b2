// The view's edit operations over a Document's edit buffer.  A document
// without one refuses every edit with "The file is readonly.".
#pragma once

#include "bytestore/change.h"
#include "bytestore/document.h"
#include "hexview/view_interfaces.h"

namespace bl::hexview {

class DocumentEditor : public ViewEditor {
 public:
  explicit DocumentEditor(Document& document) : document_(document) {}

  bool TypeByte(uint64_t position, uint8_t value, bool insert, ViewChange& change) override;
  bool TypeNibble(uint64_t position, uint8_t digit, bool low_half, bool insert,
                  ViewChange& change) override;
  bool TypeBit(uint64_t position, int bit_index, bool value, bool insert,
               ViewChange& change) override;
  bool DeleteKey(uint64_t position, ViewChange& change) override;
  bool BackspaceKey(uint64_t position, ViewChange& change) override;
  bool TakeBackTyped(ViewChange& change) override;
  bool EndTypingRun() override;
  bool DeleteRange(uint64_t start, uint64_t end, ViewChange& change) override;
  bool WriteBlock(uint64_t position, const uint8_t* data, uint32_t length, bool insert,
                  ViewChange& change) override;
  bool ReplaceRange(uint64_t position, uint64_t old_length, const uint8_t* data, uint32_t length,
                    ViewChange& change) override;

  // Undo and redo for the owner, reported the same way.
  bool Undo(ViewChange& change);
  bool Redo(ViewChange& change);

  static ViewChange ToViewChange(const ChangeNotice& notice);

 private:
  Document& document_;
};

}  // namespace bl::hexview
