// The text and script kinds of document window: a QScintilla editor over the
// document's bytes.  The bytes are read as text once (their encoding and
// line ends kept, see app/text_encoding.h) and written back into the
// document before it is saved or shown as hex again.  The script kind
// colours the language, shows line numbers and folds blocks, and marks the
// line of a compile or run error.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <cstdint>
#include <span>
#include <vector>

#include "app/text_encoding.h"

namespace bl::ui {

// The kinds of document window and their flavours, as the arguments of New
// (66) and Edit Mode (48) name them: kind identifier × 256 + sub-command.
enum class DocumentKind : uint8_t { kHex, kText, kScript };

struct DocumentKindRow {
  DocumentKind kind;
  uint16_t argument;
  const char* new_key;   // the New submenu's item
  const char* mode_key;  // the Edit Mode submenu's item
};
// clang-format off
inline constexpr DocumentKindRow kDocumentKinds[] = {
    {DocumentKind::kHex,    1 * 256 + 0, "mitem_New_Hex_File",    "mitem_Hex_Mode"},
    {DocumentKind::kText,   2 * 256 + 0, "mitem_New_Text_File",   "mitem_Text_Mode"},
    {DocumentKind::kScript, 2 * 256 + 1, "mitem_New_Script_File", "mitem_Script_Mode"},
};
// clang-format on

// The kind a command argument names; argument 0 (the plain command) is hex.
// False for an argument that names no kind.
bool KindFromArgument(uint16_t argument, DocumentKind* kind);
uint16_t KindArgument(DocumentKind kind);

// Whether a document command runs in a text or script window (the others
// need the hex view and are refused there).
bool TextWindowRuns(uint16_t command);

class TextEditor : public QsciScintilla {
  Q_OBJECT

 public:
  TextEditor(QWidget* parent, DocumentKind kind);

  // Colouring, line numbers and folding for scripts; plain for text.
  void SetKind(DocumentKind kind);
  DocumentKind kind() const { return kind_; }

  // The document's bytes as text; the editor is unmodified afterwards.
  void Load(std::span<const uint8_t> bytes);
  // The text in the encoding it was read in.
  std::vector<uint8_t> Bytes();
  TextEncoding encoding() const { return encoding_; }

  // Marks a 1-based line as the place of an error and shows it (0 clears).
  void MarkErrorLine(int line);
  int error_line() const { return error_line_; }

 private:
  void UpdateFolds();

  DocumentKind kind_;
  TextEncoding encoding_ = TextEncoding::kUtf8;
  int error_marker_ = -1;
  int error_symbol_ = -1;
  int error_line_ = 0;
};

}  // namespace bl::ui
