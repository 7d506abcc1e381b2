// The edit buffer: what makes a Document editable.  Every edit is recorded
// as pieces over the unchanged storage, with undo and redo history; nothing
// typed, pasted, filled or deleted reaches the storage before a save.
//
// Messages: "The file is readonly.", "The file's size is fixed.",
// "Cannot write at this position.", "Cannot replace with difference size",
// and the pool's "Cannot allocate more than 32 MB.", "Too much memory
// allocated.", "Out of memory.".  Every check runs before anything changes,
// so a refused edit leaves the document as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/pool.h"
#include "bytestore/change.h"
#include "bytestore/document.h"
#include "bytestore/piece_tree.h"

namespace bl {

// The descriptor of a block, pattern or file write.  In overwrite mode a
// write that runs past the end may come back with rest_pending set: the
// descriptor then names the rest (position = size, data and length past the
// written part) and the caller inserts it with a second call.
struct EditRequest {
  uint64_t position = 0;
  const uint8_t* data = nullptr;  // WriteBlock: the bytes; FillPattern: the pattern
  uint32_t length = 0;            // bytes, or the pattern length
  uint64_t count = 0;             // FillPattern: bytes to cover
  uint32_t phase = 0;             // FillPattern: pattern offset of the first byte
  std::string path;               // WriteFile
  uint64_t file_offset = 0;       // WriteFile: first byte of the file still to write
  bool insert = false;
  bool rest_pending = false;
};

// Keystroke coalescing modes.
enum class TypingMode : uint8_t {
  kNone = 0,
  kDeleteKey = 1,
  kBackspace = 2,
  kInsertBytes = 3,
  kInsertNibbles = 4,
  kInsertBits = 5,
  kOverwriteBytes = 6,
  kOverwriteNibbles = 7,
  kOverwriteBits = 8,
};

// The record being extended by keystrokes.
struct TypingRun {
  EditRecord* record = nullptr;
  TypingMode mode = TypingMode::kNone;
  uint32_t used = 0;      // bytes used in the record's block
  uint32_t capacity = 0;  // size of the block
  uint32_t reached = 0;   // units reached before any take-back
  uint8_t sub = 0;        // sub-byte position (nibbles: 0 or 4; bits: 0..7)
};

struct MarkLayer {
  bool off = false;
  uint64_t count = 0;
};

class EditBuffer : public EditLayer {
 public:
  static constexpr uint32_t kTypingStep = 8;
  static constexpr uint32_t kTypingLimit = 4096;

  EditBuffer(Document& document, Storage* storage);
  ~EditBuffer() override;
  EditBuffer(const EditBuffer&) = delete;
  EditBuffer& operator=(const EditBuffer&) = delete;

  // EditLayer
  void ReadContent(uint64_t position, uint8_t* data, uint8_t* attrs, uint32_t count) override;
  void SetStorage(Storage* storage) override;

  Storage& storage() const { return *storage_; }
  uint64_t size() const { return storage_->current_size(); }
  bool CanUndo() const { return undo_ != nullptr; }
  bool CanRedo() const { return redo_ != nullptr; }
  bool IsModified() const { return edit_counter_ != 0; }
  int32_t edit_counter() const { return edit_counter_; }
  uint64_t undo_depth() const;
  uint64_t redo_depth() const;
  const TypingRun& typing_run() const { return run_; }

  // Editing.  Each fills the notice and answers whether the content changed.
  bool DeleteRange(uint64_t start, uint64_t end, ChangeNotice& notice);
  bool InsertBytes(uint64_t position, const void* data, uint32_t length, ChangeNotice& notice);
  bool ReplaceRange(uint64_t position, uint64_t old_length, const void* data, uint32_t new_length,
                    ChangeNotice& notice);
  bool WriteBlock(EditRequest& request, ChangeNotice& notice);
  bool FillPattern(EditRequest& request, ChangeNotice& notice);
  bool InsertPattern(uint64_t position, const void* pattern, uint32_t pattern_length,
                     uint64_t count, ChangeNotice& notice, uint32_t phase = 0);
  bool WriteFile(EditRequest& request, ChangeNotice& notice);
  bool WriteFileRest(EditRequest& request, ChangeNotice& notice);
  bool TypeByte(uint64_t position, uint8_t value, bool insert, ChangeNotice& notice);
  bool TypeNibble(uint64_t position, uint8_t digit, bool low_half, bool insert,
                  ChangeNotice& notice);
  bool TypeBit(uint64_t position, uint32_t bit_index, bool value, bool insert,
               ChangeNotice& notice);
  bool DeleteKey(uint64_t position, ChangeNotice& notice);
  bool BackspaceKey(uint64_t position, ChangeNotice& notice);
  bool TakeBackTyped(ChangeNotice& notice);
  bool EndTypingRun();
  bool Undo(ChangeNotice& notice);
  bool Redo(ChangeNotice& notice);

  // Called with the record's range whenever a typing run ends.
  void SetEndOfRunCallback(std::function<void(uint64_t start, uint64_t end)> callback) {
    end_of_run_ = std::move(callback);
  }

  // Mark layers: layer 0 takes kinds 0 and 1, layer 1 kind 2.
  void AddMark(int layer, int kind, uint64_t start, uint64_t end);
  bool ClearMarks(int layer);
  void SetMarkLayerOff(int layer, bool off);
  const MarkLayer& mark_layer(int layer) const { return mark_layers_[layer & 1]; }

  // --- saving (bytestore/saving.cpp)
  // True when an unchanged piece has moved, or new data exceeds limit.
  bool NeedsRewrite(uint64_t limit) const;
  // Builds the pending base layer; raises what reading or a temp file raise.
  // in_place: the save writes into the storage itself.
  void PreparePendingLayer(bool in_place = false);
  // Writes [start, start + count) of the content into a new file storage.
  void CopyToFile(Document& document, uint64_t start, uint64_t count, Storage& target);
  // Writes the changed pieces into the storage in place.
  void WriteChangedPieces(Document& document);
  // The pending layer becomes the base layer; after a save (saved) the edit
  // counter becomes 0.
  void CommitPendingLayer(bool saved = true);
  void DiscardPendingLayer();
  // Whether the last in-place write reached the storage at all.
  bool save_wrote() const { return save_wrote_; }
  // The storage no longer holds the content of any state: the document
  // stays modified whatever is undone or redone until a save succeeds.
  void LoseSavePoint() { edit_counter_ = kSavePointLost; }
  // The storage's bytes changed under the buffer (a save wrote them).
  void ForgetReadAhead();

  // --- checks of the structure (tests)
  // Raises a description of the first broken invariant.
  void CheckInvariants() const;
  uint64_t piece_count() const { return piece::Count(main_.root); }

 private:
  struct Layer {
    piece::Node* root = nullptr;
    // Records the layer owns (its own-storage record and gap records).
    std::vector<EditRecord*, PoolAllocator<EditRecord*>> records;
  };
  struct Mark {
    uint64_t start, end;
    uint8_t colour;
  };
  using MarkList = std::vector<Mark, PoolAllocator<Mark>>;
  struct MarkSet {
    MarkList layer[2];
  };

  // Removed chains.
  static bool IsSinglePiece(const piece::Node* chain);
  void StoreChain(EditRecord* r, piece::Node* chain);
  piece::Node* TakeChain(EditRecord* r);
  static uint64_t ChainLength(const EditRecord* r);
  void FreeChain(EditRecord* r);

  // Records and their data.
  EditRecord* NewRecord(SourceKind kind, uint8_t attr);
  void SetBytes(EditRecord* r, const void* data, uint32_t length, uint32_t capacity);
  void FreeRecord(EditRecord* r);
  void FreeLayer(Layer& layer);
  void FreeRedo();

  // The core: put r in place of [a, a + old_length), or take it out again.
  void Apply(EditRecord* r, uint64_t old_length, piece::Spares& spares);
  void Unapply(EditRecord* r);
  // A new record after its checks: ends the run, frees redo, pushes it.
  void Commit(EditRecord* r, uint64_t old_length, ChangeNotice& notice, piece::Spares& spares);
  void NoticeForNew(const EditRecord* r, uint64_t old_length, ChangeNotice& notice) const;

  // Checks.
  void FixedSizeCheck() const;
  bool KeystrokeChecks(uint64_t position, bool insert) const;
  uint64_t WritableEnd(uint64_t position) const;  // raises when not writable
  // Raises the store's range message when adding bytes would carry the size
  // past the largest a file can have.
  void RoomCheck(uint64_t position, uint64_t added) const;
  static constexpr uint64_t kMaxSize = uint64_t{INT64_MAX};

  bool Overwrite(uint64_t position, uint64_t total, EditRequest* request, ChangeNotice& notice,
                 const std::function<EditRecord*(uint64_t offset, uint64_t length)>& make,
                 const std::function<void(uint64_t written)>& advance);

  // Typing.
  bool TypeUnit(uint64_t position, uint8_t value, bool insert, TypingMode mode, uint8_t sub,
                uint64_t caret_bit, ChangeNotice& notice);
  bool ExtendRun(uint8_t value, ChangeNotice& notice);
  void SetRunByte(uint64_t position, uint8_t value, ChangeNotice& notice);
  bool RunContinuesAt(TypingMode mode, uint64_t position) const;
  uint8_t ByteAt(uint64_t position);
  void EndRun();
  void FinishRunNotice(uint64_t caret_bit, ChangeNotice& notice);
  bool RestoreTakenBack(ChangeNotice& notice);

  // Reading.
  void ReadPiece(const Piece* p, uint64_t offset, uint8_t* data, uint8_t* attrs, uint32_t n);
  void ReadLayer(const Layer& layer, uint64_t position, uint8_t* data, uint8_t* attrs,
                 uint32_t count, std::vector<piece::Frame>* stack);
  void ReadOwn(uint64_t source, uint8_t* data, uint32_t n);
  void ApplyMarks(const Piece* p, uint64_t source, uint8_t* attrs, uint32_t n) const;

  void Invalidate(const ChangeNotice& notice);
  void GrowSize(int64_t delta) {
    storage_->set_current_size(size() + static_cast<uint64_t>(delta));
  }

  piece::NodeStore nodes_;  // first: the trees below give their nodes back to it
  Document* document_;
  Storage* storage_;
  Layer main_;
  Layer base_;
  Layer pending_;
  bool pending_ready_ = false;
  bool save_wrote_ = false;
  EditRecord* undo_ = nullptr;
  EditRecord* redo_ = nullptr;
  int32_t edit_counter_ = 0;
  // The counter after an edit that dropped the saved state with the redo
  // stack; far from 0 in both directions.
  static constexpr int32_t kSavePointLost = INT32_MIN / 2;
  TypingRun run_;
  std::function<void(uint64_t, uint64_t)> end_of_run_;
  MarkLayer mark_layers_[2];
  std::map<const EditRecord*, MarkSet, std::less<>,
           PoolAllocator<std::pair<const EditRecord* const, MarkSet>>>
      marks_;
  std::vector<piece::Frame> main_stack_;
  std::vector<piece::Frame> base_stack_;
  std::vector<uint8_t> scratch_;
  static constexpr uint32_t kReadAhead = 65536;
  PoolPtr<uint8_t> ahead_;
  uint64_t ahead_start_ = 0;
  uint32_t ahead_length_ = 0;
};

// --- document-level entry points
// Gives the document an edit buffer when it has none.
EditBuffer& EnableEditing(Document& document);
// The document's edit buffer, or null.
EditBuffer* GetEditBuffer(Document& document);
bool CanUndo(Document& document);
bool CanRedo(Document& document);
bool IsModified(Document& document);
// The edit buffer, or "The file is readonly.".
EditBuffer& EditBufferOf(Document& document);

// The editing operations on a document: the read-only check, then the
// buffer's operation under the document lock.
bool DeleteRange(Document& d, uint64_t start, uint64_t end, ChangeNotice& n);
bool InsertBytes(Document& d, uint64_t position, const void* data, uint32_t length,
                 ChangeNotice& n);
bool ReplaceRange(Document& d, uint64_t position, uint64_t old_length, const void* data,
                  uint32_t new_length, ChangeNotice& n);
bool WriteBlock(Document& d, EditRequest& request, ChangeNotice& n);
// Writes the bytes over those at position; what runs past the end is
// appended as a step of its own.  On a fixed-size document the bytes past
// the end are dropped, or with whole the write is refused ("The file's size
// is fixed.") before anything changes.  The notice covers both steps.
bool OverwriteBytes(Document& d, uint64_t position, const void* data, uint32_t length,
                    ChangeNotice& n, bool whole = false);
bool FillPattern(Document& d, EditRequest& request, ChangeNotice& n);
bool InsertPattern(Document& d, uint64_t position, const void* pattern, uint32_t pattern_length,
                   uint64_t count, ChangeNotice& n);
bool WriteFile(Document& d, EditRequest& request, ChangeNotice& n);
bool WriteFileRest(Document& d, EditRequest& request, ChangeNotice& n);
bool TypeByte(Document& d, uint64_t position, uint8_t value, bool insert, ChangeNotice& n);
bool TypeNibble(Document& d, uint64_t position, uint8_t digit, bool low_half, bool insert,
                ChangeNotice& n);
bool TypeBit(Document& d, uint64_t position, uint32_t bit_index, bool value, bool insert,
             ChangeNotice& n);
bool DeleteKey(Document& d, uint64_t position, ChangeNotice& n);
bool BackspaceKey(Document& d, uint64_t position, ChangeNotice& n);
bool TakeBackTyped(Document& d, ChangeNotice& n);
bool EndTypingRun(Document& d);
bool Undo(Document& d, ChangeNotice& n);
bool Redo(Document& d, ChangeNotice& n);

}  // namespace bl
