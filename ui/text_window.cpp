// The text and script kinds of the document window, and what the main
// window does for them: New and Edit Mode with their submenus, offering to
// reparse after a parser script is saved, and going from an error report in
// the output panel to its line.
#include <QApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/commands.h"
#include "app/document_open.h"
#include "app/qt/qt_text.h"
#include "base/error.h"
#include "bytestore/data_cursor.h"
#include "bytestore/edit_buffer.h"
#include "hexview/qt/byte_grid.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/output_dock.h"
#include "ui/structure_view.h"
#include "ui/tools_controller.h"

namespace bl::ui {
namespace {

// The largest document the text editor takes: the whole text is held in
// memory, and more is no text anyone edits.
constexpr uint64_t kTextLimit = 64u << 20;

std::string CanonicalPath(const std::string& path) {
  const QString canonical = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
  return canonical.isEmpty() ? path : canonical.toStdString();
}

}  // namespace

// ---------------------------------------------------------------------------
// The document window

bool MdiChild::SetKind(DocumentKind kind) {
  if (kind == kind_) return true;
  if (kind_ != DocumentKind::kHex && kind != DocumentKind::kHex) {
    text_->SetKind(kind);
    kind_ = kind;
    host_->ChildChanged(this);
    return true;
  }
  if (kind == DocumentKind::kHex) {
    if (!FlushText()) return false;
    kind_ = kind;
    text_->hide();
    splitter_->show();
    setFocusProxy(grid_);
    grid_->RepaintAll();
    grid_->setFocus();
    host_->ChildChanged(this);
    return true;
  }
  std::vector<uint8_t> bytes;
  std::string message;
  const bool ok = Guard(
      [&] {
        const uint64_t size = document_->GetSize();
        if (size > kTextLimit) Raise("%s", QtTextOf("msg_Too_Large_For_Text").toUtf8().constData());
        bytes.resize(size);
        ReadBytes(*document_, 0, bytes.data(), bytes.size());
      },
      &message);
  if (!ok) {
    ShowError(message);
    return false;
  }
  if (!text_) {
    text_ = new TextEditor(this, kind);
    layout()->addWidget(text_);
    connect(text_, &QsciScintilla::modificationChanged, this, [this] { Changed(); });
    connect(text_, &QsciScintilla::cursorPositionChanged, this,
            [this] { host_->ChildChanged(this); });
  }
  text_->SetKind(kind);
  text_->Load(bytes);
  text_->setReadOnly(document_->IsReadOnly());
  kind_ = kind;
  splitter_->hide();
  text_->show();
  setFocusProxy(text_);
  text_->setFocus();
  Changed();
  return true;
}

void MdiChild::SwitchKind(uint32_t code) {
  DocumentKind kind;
  if (KindFromArgument(CommandArgument(code), &kind)) SetKind(kind);
}

bool MdiChild::FlushText() {
  if (!text_ || kind_ == DocumentKind::kHex || !text_->isModified()) return true;
  const std::vector<uint8_t> bytes = text_->Bytes();
  Document& d = *document_;
  ChangeNotice n;
  std::string message;
  const bool ok = Guard(
      [&] {
        auto lock = d.Lock();
        EndTypingRun(d);
        if (bytes.size() > kTextLimit)
          Raise("%s", QtTextOf("msg_Too_Large_For_Text").toUtf8().constData());
        const auto length = static_cast<uint32_t>(bytes.size());
        if (d.GetSize() == 0) {
          if (length != 0) InsertBytes(d, 0, bytes.data(), length, n);
        } else {
          ReplaceRange(d, 0, d.GetSize(), bytes.data(), length, n);
        }
      },
      &message);
  if (!ok) {
    ShowError(message);
    return false;
  }
  text_->setModified(false);
  ApplyNotice(n, false);
  return true;
}

bool MdiChild::AcceptsCommand(uint16_t command) {
  if (kind_ == DocumentKind::kHex || TextWindowRuns(command)) return true;
  host_->Message(QtTextOf("msg_File_mode_incorrect"));
  return false;
}

// ---------------------------------------------------------------------------
// The main window

MdiChild* MainWindow::NewDocumentOfKind(uint32_t code) {
  DocumentKind kind;
  if (!KindFromArgument(CommandArgument(code), &kind)) return nullptr;
  MdiChild* child = NewDocument();
  if (child && kind != DocumentKind::kHex) child->SetKind(kind);
  return child;
}

QMenu* MainWindow::KindMenu(uint16_t command, QWidget* parent) {
  auto* menu = new QMenu(parent);
  for (const DocumentKindRow& row : kDocumentKinds) {
    QAction* a = menu->addAction(QtTextOf(command == kCmdNew ? row.new_key : row.mode_key));
    const uint16_t argument = row.argument;
    connect(a, &QAction::triggered, this,
            [this, command, argument] { RunCommand(MakeCommandCode(command, argument)); });
  }
  return menu;
}

void MainWindow::ScriptSaved(const std::string& path) {
  const std::string saved = CanonicalPath(path);
  std::vector<MdiChild*> users;
  for (MdiChild* child : Children()) {
    if (child->kind() == DocumentKind::kHex && !child->parser_script().empty() &&
        CanonicalPath(child->parser_script()) == saved) {
      users.push_back(child);
    }
  }
  if (users.empty()) return;
  const QString name = QFileInfo(QString::fromStdString(path)).fileName();
  if (Ask(QtTextOf("msg_Reparse_After_Save").arg(name), QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes) {
    return;
  }
  for (MdiChild* child : users) Reparse(child);
}

MdiChild* MainWindow::ShowScriptLine(const QString& path, int line) {
  MdiChild* child = FindChild(CanonicalPath(path.toStdString()));
  if (!child) child = FindChild(path.toStdString());
  if (!child) {
    // Opened as the script it is, without a parse of its own.
    const std::string absolute = QFileInfo(path).absoluteFilePath().toStdString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    OpenedDocument opened;
    std::string message;
    const bool ok = Guard([&] { opened = OpenDocument(OpenRequest::File(absolute)); }, &message);
    QApplication::restoreOverrideCursor();
    if (!ok) {
      Message(QString::fromStdString(message));
      return nullptr;
    }
    child = AddDocument(std::move(opened.document), absolute, QString::fromStdString(opened.name));
    AddRecentFile(absolute);
  }
  area_->setActiveSubWindow(SubWindowOf(child));
  if (child->kind() == DocumentKind::kHex && !child->SetKind(DocumentKind::kScript)) return child;
  child->text_editor()->MarkErrorLine(line);
  child->text_editor()->setFocus();
  return child;
}

void MainWindow::MarkScriptError(const QString& path, int line) {
  const std::string wanted = CanonicalPath(path.toStdString());
  for (MdiChild* child : Children()) {
    if (child->kind() != DocumentKind::kHex && !child->path().empty() &&
        CanonicalPath(child->path()) == wanted) {
      child->text_editor()->MarkErrorLine(line);
    }
  }
}

void MainWindow::ConnectScriptEditing() {
  OutputDock& output = tools().output();
  connect(&output, &OutputDock::LocationActivated, this,
          [this](const QString& path, int line) { ShowScriptLine(path, line); });
  connect(&output, &OutputDock::ErrorReported, this,
          [this](const QString& path, int line) { MarkScriptError(path, line); });
}

}  // namespace bl::ui
