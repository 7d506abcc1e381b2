#include "ui/mdi_child.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/commands.h"
#include "app/qt/qt_keys.h"
#include "app/qt/qt_text.h"
#include "app/utf.h"
#include "base/error.h"
#include "bytestore/data_cursor.h"
#include "bytestore/edit_buffer.h"
#include "hexview/colors.h"
#include "hexview/document_editor.h"
#include "hexview/qt/byte_grid.h"
#include "hexview/qt/clipboard_formats.h"
#include "hexview/qt/clipboard_mime.h"
#include "hexview/range_marker.h"
#include "ui/external_change.h"
#include "ui/structure_dialogs.h"
#include "ui/structure_view.h"
#include "ui/window_host.h"

namespace bl::ui {

using hexview::ViewChange;

// The document's bytes with the bookmarks of its group laid over them.
class MdiChild::Source : public hexview::DocumentByteSource {
 public:
  Source(MdiChild* child, Document& d) : DocumentByteSource(d), child_(child) {}
  void ReadRow(uint64_t position, uint32_t count, uint8_t* data, uint8_t* attrs) override {
    DocumentByteSource::ReadRow(position, count, data, attrs);
    BookmarkGroup* group = child_->host_->state().bookmarks.FindGroup(child_->identity());
    if (!group || group->high <= position || group->low >= position + count) return;
    for (const Bookmark& b : group->bookmarks) {
      uint64_t from = std::max(b.start, position), to = std::min(b.end, position + count);
      for (uint64_t p = from; p < to; ++p) attrs[p - position] |= hexview::kLayerBookmark;
    }
  }

 private:
  MdiChild* child_;
};

MdiChild::MdiChild(WindowHost* host, DocumentRef document, std::string path, QString name)
    : host_(host), document_(std::move(document)), path_(std::move(path)), name_(std::move(name)) {
  setObjectName(QStringLiteral("ZQMDIChild"));
  setAttribute(Qt::WA_DeleteOnClose);
  source_ = std::make_unique<Source>(this, *document_);
  if (!document_->IsReadOnly()) editor_ = std::make_unique<hexview::DocumentEditor>(*document_);
  grid_ = new ByteGrid(this);
  grid_->SetOwner(this);
  grid_->AttachDocument(source_.get(), editor_.get());
  grid_->installEventFilter(this);
  // The hex view and the structure view side by side; the structure view is
  // made when the first parse arrives.
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  grid_->setParent(splitter_);
  splitter_->addWidget(grid_);
  view_layout_ = kCmdViewHexOnly;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);
  setFocusProxy(grid_);
  UpdateTitle();
}

MdiChild::~MdiChild() {
  // The view goes before the tree it shows.
  if (structure_) structure_->SetTree(nullptr, nullptr, {});
  if (parse_markers_) grid_->model().RemoveDecorator(parse_markers_.get());
  grid_->AttachDocument(nullptr, nullptr);
  grid_->SetOwner(nullptr);
}

bool MdiChild::modified() {
  return bl::IsModified(*document_) ||
         (text_ && kind_ != DocumentKind::kHex && text_->isModified());
}

DocumentIdentity MdiChild::identity() const {
  DocumentIdentity id;
  id.kind = 0;
  id.name = Utf8ToUtf16(path_.empty() ? name_.toStdString() : path_);
  return id;
}

void MdiChild::UpdateTitle() {
  QString title = name_ + QStringLiteral("[*]");
  if (document_->IsReadOnly()) title += QStringLiteral(" (") + QtTextOf("lbl_Read_Only") + ')';
  setWindowTitle(title);
  setWindowModified(modified());
  if (QWidget* frame = parentWidget()) {
    frame->setWindowTitle(windowTitle());
    frame->setWindowModified(modified());
  }
}

void MdiChild::Changed() {
  UpdateTitle();
  host_->ChildChanged(this);
}

void MdiChild::ShowError(const std::string& message) {
  if (!message.empty()) host_->Message(QString::fromStdString(message));
}

void MdiChild::ApplyNotice(const ChangeNotice& notice, bool place_caret) {
  grid_->model().ApplyChange(hexview::DocumentEditor::ToViewChange(notice), place_caret);
  Changed();
}

// ---------------------------------------------------------------------------
// Commands

bool MdiChild::has_selection() const {
  if (kind_ != DocumentKind::kHex) return text_->hasSelectedText();
  return grid_->model().has_selection();
}

bool MdiChild::CanUndo() {
  if (kind_ != DocumentKind::kHex) return text_->isUndoAvailable();
  return bl::CanUndo(*document_);
}

bool MdiChild::CanRedo() {
  if (kind_ != DocumentKind::kHex) return text_->isRedoAvailable();
  return bl::CanRedo(*document_);
}

bool MdiChild::CanDeleteSelection() const {
  if (kind_ != DocumentKind::kHex) return editable() && has_selection();
  return editable() && has_selection() && !document_->IsFixedSize();
}

bool MdiChild::CanSave() {
  return editable() && (modified() || untitled());
}

bool MdiChild::HasBookmarks() const {
  return host_->state().bookmarks.FindGroup(identity()) != nullptr;
}

void MdiChild::UndoRedo(bool redo) {
  if (kind_ != DocumentKind::kHex) return redo ? text_->redo() : text_->undo();
  if (!editor_) return;  // a read-only document has nothing to undo
  hexview::ViewChange change;
  bool changed = false;
  std::string message;
  if (!Guard([&] { changed = redo ? editor_->Redo(change) : editor_->Undo(change); }, &message)) {
    ShowError(message);
  } else if (changed) {
    grid_->model().ApplyChange(change, true);
    Changed();
  }
}

void MdiChild::CopySelection(bool as_text, bool cut) {
  if (kind_ != DocumentKind::kHex) return cut ? text_->cut() : text_->copy();
  if (!has_selection() || !grid_->Copy(as_text)) return;
  if (cut) DeleteSelection();
}

void MdiChild::Paste(bool unicode_text) {
  if (kind_ != DocumentKind::kHex) return text_->paste();
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (mime) PasteMime(*mime, unicode_text);
}

void MdiChild::DeleteSelection() {
  if (kind_ != DocumentKind::kHex) return text_->removeSelectedText();
  if (!has_selection()) {
    Beep(hexview::BeepKind::kError);
    return;
  }
  grid_->model().DeleteSelectionOrByte();
}

void MdiChild::SelectAll() {
  if (kind_ != DocumentKind::kHex) return text_->selectAll();
  hexview::HexViewModel& m = grid_->model();
  m.Select(0, m.highest());
}

void MdiChild::BeginEndSelect() {
  hexview::HexViewModel& m = grid_->model();
  if (!begin_select_) {
    begin_select_ = true;
    begin_select_bit_ = m.caret();
    m.Select(begin_select_bit_, begin_select_bit_);
  } else {
    begin_select_ = false;
    uint64_t a = std::min(begin_select_bit_, m.caret()) / 8 * 8;
    uint64_t b = (std::max(begin_select_bit_, m.caret()) + 7) / 8 * 8;
    m.Select(a, std::min(b, m.highest()));
  }
}

void MdiChild::CloseWindow() {
  if (QWidget* frame = parentWidget()) frame->close();
}

bool MdiChild::Save(SaveMode mode, const std::string& path_in) {
  if (!FlushText()) return false;
  std::string path = path_in;
  if (path.empty() && mode == SaveMode::kSave && !untitled() &&
      !QFileInfo::exists(QString::fromStdString(path_))) {
    // The file went away under the document: writing in place would write
    // into a file that no longer has a name.  The edits are still here, so
    // ask where to keep them.
    host_->Message(QtTextOf("msg_File_Gone").arg(QString::fromStdString(path_)));
    mode = SaveMode::kSaveAs;
  }
  if (path.empty() && mode == SaveMode::kSave && !untitled() &&
      !AskAboutExternalChange(
          *host_, *document_,
          {path_, name_, modified(), [this](DocumentRef d) { ReplaceDocument(std::move(d)); }},
          &mode)) {
    return false;
  }
  if (path.empty() && (mode != SaveMode::kSave || untitled())) {
    QStringList files = host_->AskFiles(
        true, QtTextOf(mode == SaveMode::kSaveCopy ? "mitem_Save_A_Copy" : "mitem_Save_As"));
    if (files.isEmpty()) return false;
    path = files.front().toStdString();
  }
  if (path.empty()) path = path_;
  std::string message;
  SaveStepRunner runner = [this](const std::function<void()>& step) {
    std::string step_message;
    if (!host_->RunLong(step, document_.get(), &step_message)) Raise("%s", step_message.c_str());
  };
  bool ok = SaveDocument(*document_, path, mode, &message, runner);
  if (!ok) {
    ShowError(message);
    Changed();
    return false;
  }
  if (mode != SaveMode::kSaveCopy) {
    path_ = path;
    name_ = QFileInfo(QString::fromStdString(path)).fileName();
    host_->AddRecentFile(path);
  }
  grid_->RepaintAll();
  Changed();
  if (kind_ == DocumentKind::kScript && mode != SaveMode::kSaveCopy) host_->ScriptSaved(path_);
  return true;
}

void MdiChild::ReplaceDocument(DocumentRef document) {
  SetKind(DocumentKind::kHex);
  hexview::HexViewModel& m = grid_->model();
  const uint64_t caret = m.caret(), first_row = m.first_row();
  const uint16_t layout = view_layout_;
  if (parse_) SetParse(nullptr, {});
  parser_script_.clear();
  if (parse_markers_) {
    m.RemoveDecorator(parse_markers_.get());
    parse_markers_.reset();
  }
  grid_->AttachDocument(nullptr, nullptr);
  editor_.reset();
  source_.reset();
  document_ = std::move(document);
  source_ = std::make_unique<Source>(this, *document_);
  if (!document_->IsReadOnly()) editor_ = std::make_unique<hexview::DocumentEditor>(*document_);
  grid_->AttachDocument(source_.get(), editor_.get());
  m.SetCaret(std::min(caret, m.highest()));
  m.ScrollToRow(std::min(first_row, m.max_first_row()));
  grid_->RepaintAll();
  Changed();
  host_->ParseOnOpen(this);
  // The layout the user chose comes back once the parse fills the structure
  // view again.
  if (parse_ && layout != kCmdViewHexOnly) SetViewLayout(layout);
}

bool MdiChild::QueryClose() {
  if (!modified()) return true;
  QString text = QtTextOf("msg_Save_Changes").arg(name_);
  switch (host_->Ask(text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return Save(SaveMode::kSave);
    case QMessageBox::No:
      return true;
    default:
      return false;
  }
}

void MdiChild::closeEvent(QCloseEvent* e) {
  if (QueryClose()) {
    e->accept();
  } else {
    e->ignore();
  }
}

bool MdiChild::eventFilter(QObject* watched, QEvent* e) {
  if (watched == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    uint32_t code = KeyCodeFromEvent(*k);
    if (code != 0 && host_->RunViewKey(code)) return true;
  }
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// Clipboard

bool MdiChild::ReadSelection(std::vector<uint8_t>* bytes) {
  hexview::HexViewModel& m = grid_->model();
  return m.has_selection() && m.CopySelection(bytes);
}

bool MdiChild::PasteMime(const QMimeData& mime, bool unicode_text) {
  PasteSource why;
  std::optional<std::vector<uint8_t>> bytes = BytesFromMime(mime, unicode_text, &why);
  if (!bytes) {
    Beep(why == PasteSource::kUnreadableFile ? hexview::BeepKind::kError
                                             : hexview::BeepKind::kDefault);
    return false;
  }
  // Plain text that spells bytes ("DE AD BE EF"): offer the bytes it spells.
  if (!unicode_text && mime.hasText()) {
    const QByteArray text = mime.text().toUtf8();
    if (bytes->size() == static_cast<size_t>(text.size()) &&
        std::equal(bytes->begin(), bytes->end(), text.begin())) {
      if (auto spelled = ParseHexText(text.toStdString()); spelled && !spelled->empty()) {
        switch (host_->Ask(QtTextOf("msg_Paste_Hex_As_Bytes"),
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
          case QMessageBox::Yes:
            bytes = std::move(spelled);
            break;
          case QMessageBox::No:
            break;
          default:
            return false;
        }
      }
    }
  }
  return PutBytes(*bytes);
}

bool MdiChild::PutBytes(const std::vector<uint8_t>& bytes) {
  const bool ok = grid_->model().PasteBytes(bytes.data(), bytes.size());
  if (!ok) Changed();
  return ok;
}

bool MdiChild::OverwriteAt(uint64_t offset, const std::vector<uint8_t>& bytes) {
  Document& d = *document_;
  ChangeNotice n;
  std::string message;
  const bool ok = Guard(
      [&] {
        auto lock = d.Lock();
        EndTypingRun(d);
        if (bytes.size() > UINT32_MAX || offset > d.GetSize() ||
            bytes.size() > d.GetSize() - offset)
          Raise("Cannot write at this position.");
        ReplaceRange(d, offset, bytes.size(), bytes.data(), static_cast<uint32_t>(bytes.size()), n);
      },
      &message);
  if (!ok) {
    Beep(hexview::BeepKind::kError);
    Changed();
    return false;
  }
  ApplyNotice(n, false);
  return true;
}

void MdiChild::SelectionDropped(uint64_t start, uint64_t end, uint64_t target, bool copy) {
  if (target >= start && target <= end && !copy) return;  // dropped onto itself
  if (end - start > kClipboardLimit) {
    host_->Message(QtTextOf("msg_Selection_Too_Large"));
    return;
  }
  // A move rewrites the span from the selection to the target in one step
  // (one undo takes all of it back); a copy inserts the bytes.
  const uint64_t span_start = copy ? start : std::min(start, target);
  const uint64_t span_end = copy ? end : std::max(end, target);
  if (span_end - span_start > kClipboardLimit) {
    host_->Message(QtTextOf("msg_Selection_Too_Large"));
    return;
  }
  Document& d = *document_;
  std::vector<uint8_t> bytes(span_end - span_start);
  std::string message;
  ChangeNotice n;
  uint64_t at = target;
  bool ok = Guard(
      [&] {
        auto lock = d.Lock();
        ReadBytes(d, span_start, bytes.data(), bytes.size());
        EndTypingRun(d);
        if (copy) {
          InsertBytes(d, at, bytes.data(), static_cast<uint32_t>(bytes.size()), n);
          return;
        }
        const auto moved = static_cast<std::ptrdiff_t>(end - start);
        const auto from = static_cast<std::ptrdiff_t>(start - span_start);
        if (target > end) {
          // [selection][between] becomes [between][selection].
          std::rotate(bytes.begin() + from, bytes.begin() + from + moved, bytes.end());
          at = target - (end - start);
        } else {
          // [between][selection] becomes [selection][between].
          std::rotate(bytes.begin(), bytes.begin() + from, bytes.end());
        }
        ReplaceRange(d, span_start, bytes.size(), bytes.data(), static_cast<uint32_t>(bytes.size()),
                     n);
      },
      &message);
  if (!ok) {
    Beep(hexview::BeepKind::kError);
    ShowError(message);
    grid_->RepaintAll();
    Changed();
    return;
  }
  n.kind = ChangeNotice::kSizeChanged | ChangeNotice::kBitRange;
  n.start = std::min(start, at);
  n.start_bit = at * 8;
  n.end_bit = (at + (end - start)) * 8;
  n.caret_bit = n.end_bit;
  ApplyNotice(n, true);
}

// ---------------------------------------------------------------------------
// Bookmarks

void MdiChild::ToggleBookmark() {
  const hexview::HexViewModel& m = grid_->model();
  uint64_t caret = m.caret() / 8;
  uint64_t s = m.has_selection() ? m.selected_first_byte() : caret;
  uint64_t e = m.has_selection() ? m.selected_end_byte() : caret;
  if (!m.has_selection() && caret >= document_->GetSize()) {
    Beep(hexview::BeepKind::kError);
    return;
  }
  host_->state().bookmarks.Toggle(identity(), caret, s, e);
}

void MdiChild::GoToBookmark(bool forward) {
  const hexview::HexViewModel& m = grid_->model();
  uint64_t caret = m.caret() / 8;
  uint64_t s = m.has_selection() ? m.selected_first_byte() : caret;
  uint64_t e = m.has_selection() ? m.selected_end_byte() : caret;
  BookmarkList& list = host_->state().bookmarks;
  std::optional<Bookmark> b =
      forward ? list.Next(identity(), caret, s, e) : list.Previous(identity(), caret, s, e);
  if (!b) {
    Beep(hexview::BeepKind::kError);
    return;
  }
  grid_->model().Select(b->start * 8, std::min(b->end, document_->GetSize()) * 8);
}

// ---------------------------------------------------------------------------
// Dialogs of the document window

void MdiChild::SaveSelectionToFile() {
  const hexview::HexViewModel& m = grid_->model();
  if (!m.has_selection()) return;
  QStringList files = host_->AskFiles(true, QtTextOf("mitem_Save_Selection_to_File"));
  if (files.isEmpty()) return;
  uint64_t start = m.selected_first_byte(), count = m.selected_end_byte() - start;
  std::string path = files.front().toStdString();
  std::string message;
  bool ok = host_->RunLong(
      [&] {
        std::unique_ptr<Storage> written = WriteWholeToNewFile(*document_, path, start, count);
        written.reset();
      },
      document_.get(), &message);
  if (!ok) ShowError(message);
}

// ---------------------------------------------------------------------------
// HexViewOwner

hexview::ViewSettings MdiChild::FetchSettings(bool popup) {
  return host_->ViewSettingsFor(popup);
}

void MdiChild::StoreSettings(bool popup, const hexview::ViewSettings& settings) {
  host_->StoreViewSettings(popup, settings, this);
}

void MdiChild::PositionChanged() {
  // The structure view follows the caret (or the start of the selection).
  if (structure_ && structure_->isVisible()) {
    const hexview::HexViewModel& m = grid_->model();
    structure_->FollowCaret(m.has_selection() ? m.selected_first_byte() : m.caret() / 8);
  }
  host_->ChildChanged(this);
}

void MdiChild::SetParse(std::unique_ptr<ScriptRunner> parse, std::string script) {
  if (!structure_) {
    structure_ = new StructureView(splitter_);
    splitter_->addWidget(structure_);
    structure_->SetOptions(host_->StructureOptionsForNewViews());
    structure_->SetLook(StructureLook::Load(host_->state().records));
    connect(structure_, &StructureView::PreferencesRequested, this,
            [this] { RunStructurePrefsDialog(host_->state().records, this); });
    connect(structure_, &StructureView::NodeChosen, this,
            [this](uint64_t start, uint64_t size) { SelectBits(start, size, false); });
    connect(structure_, &StructureView::GoToSource, this,
            [this](uint64_t start, uint64_t size) { SelectBits(start, size, true); });
    connect(structure_, &StructureView::OptionsChanged, this,
            [this](const StructureOptions& o) { host_->StoreStructureOptions(o); });
    connect(structure_, &StructureView::FindNodeRequested, this, [this] {
      // One find dialog per window, kept while the window lives.
      if (!find_node_) find_node_ = new FindNodeDialog(structure_, this);
      find_node_->show();
      find_node_->raise();
    });
    connect(structure_, &StructureView::GoToNodeRequested, this,
            [this] { RunGotoNodeDialog(*structure_); });
  }
  structure_->SetTree(nullptr, nullptr, {});
  parse_ = std::move(parse);
  parser_script_ = std::move(script);
  if (parse_) {
    Document* d = document_.get();
    structure_->SetTree(&parse_->tree(), &parse_->runtime(),
                        [d](uint64_t position, uint8_t* out, uint32_t n) -> uint32_t {
                          const uint64_t size = d->GetSize();
                          if (position >= size) return 0;
                          const auto count =
                              static_cast<uint32_t>(std::min<uint64_t>(n, size - position));
                          return Guard([&] { d->Read(position, out, nullptr, count); }) ? count : 0;
                        });
    if (view_layout_ == kCmdViewHexOnly) SetViewLayout(kCmdViewBoth);
    ApplyRunRequests();
  } else {
    SetViewLayout(kCmdViewHexOnly);
  }
  Changed();
}

void MdiChild::SetViewLayout(uint16_t command) {
  if (command != kCmdViewHexOnly && !structure_) return;
  view_layout_ = command;
  grid_->setVisible(command != kCmdViewStructureOnly);
  if (structure_) structure_->setVisible(command != kCmdViewHexOnly);
  if (command == kCmdViewBoth && structure_) {
    const int w = std::max(splitter_->width(), 400);
    splitter_->setSizes({w * 3 / 5, w * 2 / 5});
  }
  if (command == kCmdViewStructureOnly) {
    structure_->setFocus();
  } else {
    grid_->setFocus();
  }
  host_->ChildChanged(this);
}

void MdiChild::SelectBits(uint64_t start_bits, uint64_t size_bits, bool scroll) {
  hexview::HexViewModel& m = grid_->model();
  const uint64_t end = start_bits + std::max<uint64_t>(size_bits, 1);
  m.Select(start_bits, end);
  if (scroll) {
    m.ScrollToRow(start_bits / (8 * static_cast<uint64_t>(std::max(1, m.bytes_per_row()))));
    if (grid_->isVisible()) grid_->setFocus();
  }
}

void MdiChild::GoToSource() {
  if (!structure_) return;
  const StructureModel::Span span = structure_->SelectedSpan();
  if (structure_->currentIndex().isValid()) SelectBits(span.start_bits, span.size_bits, true);
}

void MdiChild::InsertModeChanged(bool) {
  host_->ChildChanged(this);
}

bool MdiChild::ContextMenu(hexview::MenuArea area, int, int x, int y) {
  if (area != hexview::MenuArea::kData) return false;
  QMenu menu(this);
  constexpr uint16_t kGotoNode = 0xFFFF;  // the view's own entry, not a command of the table
  for (uint16_t number : std::initializer_list<uint16_t>{
           kCmdUndo, kCmdRedo, 0, kCmdHighlightPattern, kGotoNode, 0, kCmdCut, kCmdCopy,
           kCmdCopyAsText, kCmdPaste, kCmdPasteUnicodeText, kCmdDelete, 0,
           kCmdSaveSelectionToFile}) {
    if (number == 0) {
      menu.addSeparator();
    } else if (number == kGotoNode) {
      // Follows the caret in the structure view; off while no structure view is open.
      menu.addAction(QtTextOf("hint_Goto_Node"))->setEnabled(false);
    } else if (QAction* a = host_->CommandAction(number)) {
      menu.addAction(a);
    }
  }
  menu.exec(grid_->viewport()->mapToGlobal(QPoint(x, y)));
  return true;
}

bool MdiChild::IsDocumentReadOnly() {
  return document_->IsReadOnly();
}

void MdiChild::Beep(hexview::BeepKind) {
  QApplication::beep();
}

void MdiChild::DocumentEdited(const ViewChange&) {
  Changed();
}

void MdiChild::PasteFailed(const char* message) {
  ShowError(message ? message : "");
}

void MdiChild::CopyTooLarge() {
  host_->Message(QtTextOf("msg_Selection_Too_Large"));
}

void MdiChild::CopyFailed(const char* message) {
  ShowError(message ? message : "");
}

bool MdiChild::RunLongEdit(const std::function<void()>& edit, std::string* message) {
  Document& d = *document_;
  return host_->RunLong(
      [&] {
        auto lock = d.Lock();
        edit();
      },
      &d, message);
}

void MdiChild::EditFailed(const char* message) {
  // Typing refused by a read-only or fixed-size document only beeps.
  std::string text = message ? message : "";
  if (text != "The file is readonly." && text != "The file's size is fixed.") ShowError(text);
}

}  // namespace bl::ui
