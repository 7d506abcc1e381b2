// The document window ("ZQMDIChild"): one document shown by a hex view.  It
// owns its reference to the document, makes the edits that its commands ask
// for (undo, clipboard, drag and drop, bookmarks, saving) and tells the main
// window when its title, position or content changed.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/bookmarks.h"
#include "app/script_runner.h"
#include "bytestore/change.h"
#include "bytestore/document.h"
#include "bytestore/saving.h"
#include "hexview/document_editor.h"
#include "hexview/document_source.h"
#include "hexview/view_interfaces.h"
#include "ui/text_editor.h"

class QMimeData;
class QSplitter;

namespace bl::hexview {
class RangeMarker;
}  // namespace bl::hexview

namespace bl::ui {

class ByteGrid;
class StructureView;
class WindowHost;

class MdiChild : public QWidget, public hexview::HexViewOwner {
  Q_OBJECT

 public:
  // path is empty for an untitled document; name is what the title shows.
  MdiChild(WindowHost* host, DocumentRef document, std::string path, QString name);
  ~MdiChild() override;

  Document& document() { return *document_; }
  const DocumentRef& document_ref() const { return document_; }
  ByteGrid* grid() { return grid_; }
  const std::string& path() const { return path_; }
  bool untitled() const { return path_.empty(); }
  QString name() const { return name_; }
  bool modified();
  DocumentIdentity identity() const;

  // The commands of the document window (the window command table runs
  // them) and the tests that enable them.
  bool has_selection() const;
  bool editable() const { return !document_->IsReadOnly(); }
  bool CanUndo();
  bool CanRedo();
  bool CanDeleteSelection() const;
  bool CanSave();
  bool HasBookmarks() const;

  // The document's kind: the hex view (with its structure view), or the
  // text editor as text or as a script.  Switching writes the editor's text
  // back into the document first; false (with a message) when the document
  // cannot be shown as text.  Commands that need another kind are refused.
  DocumentKind kind() const { return kind_; }
  bool SetKind(DocumentKind kind);
  // Command 48 with its argument.
  void SwitchKind(uint32_t code);
  TextEditor* text_editor() const { return text_; }
  // Puts the editor's changed text into the document (true when nothing
  // failed).
  bool FlushText();
  // False, with "msg_File_mode_incorrect", for a command the kind cannot run.
  bool AcceptsCommand(uint16_t command);
  void UndoRedo(bool redo);
  void CopySelection(bool as_text, bool cut);
  void Paste(bool unicode_text);
  void DeleteSelection();
  void SelectAll();
  void BeginEndSelect();
  // "Begin/End Selection" has its start and waits for the end.
  bool selection_pending() const { return begin_select_; }
  void SaveSelectionToFile();
  void CloseWindow();
  void ToggleBookmark();
  void GoToBookmark(bool forward);

  // Saves through the worker.  An untitled document or kSaveAs/kSaveCopy
  // without a path asks for one.  Answers true when the document was written.
  bool Save(SaveMode mode, const std::string& path = {});
  // Asks whether to save a modified document: false when the user cancelled
  // or the save failed.
  bool QueryClose();
  void UpdateTitle();

  // Clipboard and drag and drop (also used by tests).
  bool PasteMime(const QMimeData& mime, bool unicode_text);
  // Puts bytes at the caret: in insert mode inserted, else written over the
  // bytes there; a selection is replaced.  Refused edits change nothing.
  bool PutBytes(const std::vector<uint8_t>& bytes);
  bool ReadSelection(std::vector<uint8_t>* bytes);
  // Writes bytes over the same number of bytes at offset as one undo step
  // (the inspector's edits); false, with a beep, when the document refuses.
  bool OverwriteAt(uint64_t offset, const std::vector<uint8_t>& bytes);

  // The structure view.  A parse (the runner that built the tree, which
  // keeps the tree, its runtime and its data) is shown beside the hex view;
  // script names the parser script (empty for none).
  void SetParse(std::unique_ptr<ScriptRunner> parse, std::string script);
  ScriptRunner* parse() const { return parse_.get(); }
  const std::string& parser_script() const { return parser_script_; }
  // The script that failed to parse the document (reparsed after a fix).
  void set_parser_script(std::string script) { parser_script_ = std::move(script); }
  StructureView* structure() const { return structure_; }
  // Commands 51, 52 and 53: hex only, structure only, both.
  void SetViewLayout(uint16_t command);
  uint16_t view_layout() const { return view_layout_; }
  bool HasStructure() const { return parse_ != nullptr; }
  // Command 55: the selected node's bytes, selected and scrolled into sight.
  void GoToSource();
  void SelectBits(uint64_t start_bits, uint64_t size_bits, bool scroll);
  // What the parse asked of the views: the byte pattern to highlight, the
  // nodes marked in the hex view, the node selected in the structure view.
  void ApplyRunRequests();
  const hexview::RangeMarker* parse_markers() const { return parse_markers_.get(); }

  // HexViewOwner
  hexview::ViewSettings FetchSettings(bool popup) override;
  void StoreSettings(bool popup, const hexview::ViewSettings& settings) override;
  void PositionChanged() override;
  void InsertModeChanged(bool insert) override;
  void SelectionDropped(uint64_t start, uint64_t end, uint64_t target, bool copy) override;
  bool ContextMenu(hexview::MenuArea area, int column, int x, int y) override;
  bool IsDocumentReadOnly() override;
  void Beep(hexview::BeepKind kind) override;
  void DocumentEdited(const hexview::ViewChange& change) override;
  void EditFailed(const char* message) override;
  void PasteFailed(const char* message) override;
  void CopyTooLarge() override;
  void CopyFailed(const char* message) override;
  bool RunLongEdit(const std::function<void()>& edit, std::string* message) override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  class Source;

  void Changed();
  void ShowError(const std::string& message);
  void ApplyNotice(const ChangeNotice& notice, bool place_caret);

  WindowHost* host_;
  DocumentRef document_;
  std::string path_;
  QString name_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<hexview::DocumentEditor> editor_;
  ByteGrid* grid_;
  QSplitter* splitter_;
  StructureView* structure_ = nullptr;
  class FindNodeDialog* find_node_ = nullptr;  // made when first asked for (owned by Qt)
  std::unique_ptr<ScriptRunner> parse_;
  std::string parser_script_;
  std::unique_ptr<hexview::RangeMarker> parse_markers_;  // SetMarker's nodes in the hex view
  uint16_t view_layout_;
  DocumentKind kind_ = DocumentKind::kHex;
  TextEditor* text_ = nullptr;  // made when the document is first shown as text
  bool begin_select_ = false;   // "Begin/End Selection": the start is set
  uint64_t begin_select_bit_ = 0;
};

}  // namespace bl::ui
