#include "ui/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <tuple>

#include "app/document_open.h"
#include "app/parser_choice.h"
#include "app/qt/qt_keys.h"
#include "app/qt/qt_text.h"
#include "app/script_runner.h"
#include "app/text_table.h"
#include "app/utf.h"
#include "base/cancel.h"
#include "base/error.h"
#include "base/format.h"
#include "base/trace.h"
#include "bytestore/data_cursor.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/storage.h"
#include "hexview/qt/byte_grid.h"
#include "ui/bookmark_panel.h"
#include "ui/command_icons.h"
#include "ui/mdi_child.h"
#include "ui/output_dock.h"
#include "ui/preferences.h"
#include "ui/side_panels.h"
#include "ui/tools_controller.h"
#include "ui/ui_text.h"
#include "ui/window_layout.h"

namespace bl::ui {

namespace {

// Toolbars: name key and commands (0 a separator).
struct ToolbarDef {
  const char* key;
  std::vector<uint16_t> commands;
};
const std::vector<ToolbarDef>& Toolbars() {
  static const std::vector<ToolbarDef> defs = {
      {"toolbar_File", {kCmdNew, kCmdOpenFile, kCmdSave, kCmdSaveAll}},
      {"toolbar_Edit", {kCmdUndo, kCmdRedo, 0, kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete}},
      {"toolbar_Search", {kCmdFind, kCmdFindPrevious, kCmdFindNext, kCmdGoto, kCmdReplace}},
      {"toolbar_Navigation", {kCmdToggleBookmark, kCmdPreviousBookmark, kCmdNextBookmark}},
      {"toolbar_Window", {kCmdCascadeWindows, kCmdTileHorizontal, kCmdTileVertical}},
  };
  return defs;
}

QString HexOffset(uint64_t value) {
  return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// A progress dialog that a job which cannot stop keeps on screen: Escape and
// the window's close do nothing then.
class JobProgressDialog : public QProgressDialog {
 public:
  JobProgressDialog(QWidget* owner, bool no_cancel)
      : QProgressDialog(owner), no_cancel_(no_cancel) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (no_cancel_ && e->key() == Qt::Key_Escape) {
      e->accept();
      return;
    }
    QProgressDialog::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (no_cancel_) {
      e->ignore();
      return;
    }
    QProgressDialog::closeEvent(e);
  }

 private:
  bool no_cancel_;
};

class QtProgress : public ProgressDisplay {
 public:
  QtProgress(QWidget* owner, int percent, bool no_cancel, std::function<void()> on_cancel)
      : dialog_(owner, no_cancel) {
    dialog_.setWindowTitle(QtTextOf("title_worker_progress"));
    dialog_.setLabelText(QtTextOf("title_worker_progress"));
    dialog_.setRange(0, 100);
    dialog_.setValue(percent);
    dialog_.setMinimumDuration(0);
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
    dialog_.setWindowModality(Qt::NonModal);
    if (no_cancel) {
      // The job cannot stop: the button is there, but greyed.
      auto button = std::make_unique<QPushButton>(QtTextOf("btn_Cancel"));
      button->setEnabled(false);
      dialog_.setCancelButton(button.release());  // the dialog owns it
      dialog_.setWindowFlag(Qt::WindowCloseButtonHint, false);
    } else {
      dialog_.setCancelButtonText(QtTextOf("btn_Cancel"));
      QObject::connect(&dialog_, &QProgressDialog::canceled, [fn = std::move(on_cancel)] {
        if (fn) fn();
      });
    }
    dialog_.setEnabled(true);
    dialog_.show();
  }
  void SetPercent(int percent) override { dialog_.setValue(std::clamp(percent, 0, 100)); }

 private:
  JobProgressDialog dialog_;
};

}  // namespace

MainWindow::MainWindow(AppState& state, Registry& registry)
    : state_(state), registry_(registry), worker_(this) {
  setObjectName(QStringLiteral("ZQMainWnd"));
  setWindowIcon(AppIcon());
  setWindowTitle(QString::fromUtf8(AppName()));
  setAcceptDrops(true);
  setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
  SetTextLookup([](const char* key) { return QtTextOf(key); });
  worker_.SetCancelHook([](bool on) {
    if (on)
      CancelRequest().Set();
    else
      CancelRequest().Clear();
  });

  // Hex view settings and colours from the record store.
  if (auto found = state_.records.Find(kViewSettingsRecord, 0))
    view_record_ = hexview::ViewSettingsRecord::Decode(found->data(), found->size());
  if (auto colors = state_.records.Find(kColorRecord, 0))
    ByteGridStyle::Shared().colors.Decode(colors->data(), colors->size());
  LoadFonts(registry_);

  area_ = new QMdiArea(this);
  area_->setObjectName(QStringLiteral("MdiArea"));
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(area_);
  connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
    state_.events.Broadcast(kEventActiveDocument, ActiveChild());
    if (side_panels_) side_panels_->ActiveChildChanged(ActiveChild());
    UpdateActions();
    UpdateStatus();
  });

  BuildActions();
  BuildMenus();
  BuildToolbars();
  BuildStatusBar();
  bookmark_panel_ = new BookmarkPanel(this);
  addDockWidget(Qt::BottomDockWidgetArea, bookmark_panel_);
  bookmark_panel_->hide();
  connect(bookmark_panel_, &QDockWidget::visibilityChanged, this, [this] { UpdateActions(); });
  side_panels_ = new SidePanels(this, this);
  for (QDockWidget* dock : side_panels_->Docks()) {
    connect(dock, &QDockWidget::visibilityChanged, this, [this] { UpdateActions(); });
  }
  tools_ = new ToolsController(*this);
  ConnectScriptEditing();
  for (QDockWidget* dock : tools_->Docks()) {
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->hide();
    connect(dock, &QDockWidget::visibilityChanged, this, [this] { UpdateActions(); });
  }
  // Every change of the bookmarks (here, in the panel, or by a script)
  // redraws the views and the panel.
  state_.bookmarks.SetChangedCallback([this](const BookmarkGroup*) { BookmarksChanged(); });
  RebuildShortcuts();
  RestoreLayout();
  UpdateActions();
  UpdateStatus();
}

MainWindow::~MainWindow() {
  closing_ = true;
  state_.bookmarks.SetChangedCallback(nullptr);
  // No more signals into the half-destroyed window.
  disconnect(bookmark_panel_, nullptr, this, nullptr);
  for (QDockWidget* dock : side_panels_->Docks()) disconnect(dock, nullptr, this, nullptr);
  for (QDockWidget* dock : tools_->Docks()) disconnect(dock, nullptr, this, nullptr);
  disconnect(area_, nullptr, this, nullptr);
  worker_.Shutdown();
  // The document windows go before the state they refer to.
  for (MdiChild* child : Children()) delete SubWindowOf(child);
}

// ---------------------------------------------------------------------------
// Menus, toolbars and shortcuts

void MainWindow::BuildActions() {
  for (const MenuItem& item : MenuItems()) {
    if (item.separator() || actions_.count(item.command())) continue;
    uint16_t number = item.command();
    auto* action = new QAction(QtTextOf(item.text_key), this);
    action->setData(number);
    action->setObjectName(QString::fromLatin1(item.text_key));
    if (item.image() == kImageToolbar) action->setIcon(CommandIcon(number));
    action->setIconVisibleInMenu(true);
    connect(action, &QAction::triggered, this,
            [this, number] { RunCommand(MakeCommandCode(number)); });
    actions_[number] = action;
  }
  for (uint16_t n : {kCmdStatusBar, kCmdBookmarksPanel}) actions_[n]->setCheckable(true);
  for (uint16_t n : {kCmdComparePanel, kCmdOutputPanel, kCmdSynchronizedScroll}) {
    if (actions_.count(n)) actions_[n]->setCheckable(true);
  }
  QActionGroup* views = new QActionGroup(this);
  for (uint16_t n : {kCmdViewHexOnly, kCmdViewStructureOnly, kCmdViewBoth}) {
    actions_[n]->setCheckable(true);
    views->addAction(actions_[n]);
  }
  actions_[kCmdViewHexOnly]->setChecked(true);
}

void MainWindow::BuildMenus() {
  for (const Menu& menu : Menus()) {
    QMenu* m = menuBar()->addMenu(QtTextOf(menu.text_key));
    m->setObjectName(QString::fromLatin1(menu.text_key));
    for (const MenuItem& item : ItemsOf(menu)) {
      if (item.separator()) {
        m->addSeparator();
        continue;
      }
      QAction* action = actions_[item.command()];
      if (action->objectName() != QLatin1String(item.text_key)) {
        // A second menu item of the same command (File > Close and Window >
        // Close Window): its own text, the command's one action behind it,
        // which keeps the shortcut.
        QAction* entry = m->addAction(action->icon(), QtTextOf(item.text_key));
        entry->setObjectName(QString::fromLatin1(item.text_key));
        entry->setIconVisibleInMenu(true);
        connect(entry, &QAction::triggered, action, &QAction::trigger);
        connect(action, &QAction::changed, entry, [entry, action] {
          entry->setEnabled(action->isEnabled());
          QString keys = action->shortcut().toString(QKeySequence::NativeText);
          QString text = entry->text().section('\t', 0, 0);
          entry->setText(keys.isEmpty() ? text : text + '\t' + keys);
        });
        continue;
      }
      if (item.command() == kCmdRecentFiles) {
        recent_menu_ = new QMenu(action->text(), m);
        action->setMenu(recent_menu_);
        connect(recent_menu_, &QMenu::aboutToShow, this, &MainWindow::UpdateRecentMenu);
      } else if (item.command() == kCmdNew || item.command() == kCmdEditMode) {
        action->setMenu(KindMenu(item.command(), m));
      } else if (item.command() == kCmdToolbars) {
        toolbars_menu_ = new QMenu(action->text(), m);
        action->setMenu(toolbars_menu_);
      }
      m->addAction(action);
    }
    if (std::string_view(menu.text_key) == "menu_Window") {
      connect(m, &QMenu::aboutToShow, this, &MainWindow::UpdateWindowMenu);
    }
  }
}

void MainWindow::BuildToolbars() {
  for (const ToolbarDef& def : Toolbars()) {
    QToolBar* bar = addToolBar(QtTextOf(def.key));
    bar->setObjectName(QString::fromLatin1(def.key));
    for (uint16_t n : def.commands) {
      if (n == 0)
        bar->addSeparator();
      else
        bar->addAction(actions_[n]);
    }
    toolbars_.push_back(bar);
    toolbars_menu_->addAction(bar->toggleViewAction());
  }
}

void MainWindow::BuildStatusBar() {
  offset_label_ = new QLabel(this);
  value_label_ = new QLabel(this);
  selection_label_ = new QLabel(this);
  marks_label_ = new QLabel(this);
  mode_label_ = new QLabel(this);
  for (QLabel* l : {offset_label_, value_label_, selection_label_, marks_label_, mode_label_}) {
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addPermanentWidget(l);
  }
  statusBar()->setVisible(ReadStatusBar(registry_));
}

void MainWindow::RebuildShortcuts() {
  for (QAction* a : extra_shortcuts_) delete a;
  extra_shortcuts_.clear();
  std::map<uint16_t, QList<QKeySequence>> accelerators;
  std::map<uint16_t, QKeySequence> view_keys;
  const AcceleratorTable& table = state_.bindings.table();
  for (const Binding& b : table.index) {
    QKeySequence seq = KeySequenceFromKeyCode(b.key);
    if (seq.isEmpty()) continue;
    uint16_t number = CommandNumber(b.command);
    bool plain = CommandArgument(b.command) == 0 && actions_.count(number);
    if (IsViewKey(b.key)) {
      if (plain && !view_keys.count(number)) view_keys[number] = seq;
      continue;
    }
    if (plain) {
      accelerators[number].push_back(seq);
    } else {
      auto* a = new QAction(this);
      a->setShortcut(seq);
      uint32_t code = b.command;
      connect(a, &QAction::triggered, this, [this, code] { RunCommand(code); });
      addAction(a);
      extra_shortcuts_.push_back(a);
    }
  }
  for (const MenuItem& item : MenuItems()) {
    if (item.separator()) continue;
    QAction* a = actions_[item.command()];
    if (a->objectName() != QLatin1String(item.text_key)) continue;  // a second menu entry
    QString text = QtTextOf(item.text_key);
    auto acc = accelerators.find(item.command());
    a->setShortcuts(acc != accelerators.end() ? acc->second : QList<QKeySequence>{});
    auto view = view_keys.find(item.command());
    if (acc == accelerators.end() && view != view_keys.end())
      text += '\t' + view->second.toString(QKeySequence::NativeText);
    a->setText(text);
    a->setIconText(QtTextOf(item.text_key).remove(QStringLiteral("...")).remove(QLatin1Char('&')));
  }
}

bool MainWindow::RunViewKey(uint32_t key_code) {
  for (const Binding& b : state_.bindings.table().index) {
    if (IsViewKey(b.key) && SameKey(b.key, key_code)) {
      RunCommand(b.command);
      return true;
    }
  }
  return false;
}

QAction* MainWindow::CommandAction(uint16_t number) const {
  auto it = actions_.find(number);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::UpdateActions() {
  if (closing_) return;
  MdiChild* child = ActiveChild();
  for (auto& [number, action] : actions_) action->setEnabled(CanRun(number));
  // The title names the active document and shows whether it is modified.
  const QString app = QString::fromUtf8(AppName());
  title_ = child ? child->name() + QStringLiteral("[*] - ") + app : app;
  setWindowTitle(title_);
  setWindowModified(child && child->modified());
  actions_[kCmdStatusBar]->setChecked(statusBar()->isVisible());
  actions_[kCmdBookmarksPanel]->setChecked(bookmark_panel_ && bookmark_panel_->isVisible());
  for (uint16_t n : {kCmdComparePanel, kCmdOutputPanel, kCmdSynchronizedScroll}) {
    if (tools_ && actions_.count(n)) actions_[n]->setChecked(tools_->IsChecked(n));
  }
  for (auto& [number, action] : actions_) {
    if (side_panels_ && SidePanels::IsPanelCommand(number)) {
      action->setCheckable(true);
      action->setChecked(side_panels_->IsShown(number));
    }
  }
}

// ---------------------------------------------------------------------------
// Commands

void MainWindow::ToggleStatusBar() {
  statusBar()->setVisible(!statusBar()->isVisible());
  registry_.SetU32(kRegStatusBar, statusBar()->isVisible() ? 1 : 0);
}

void MainWindow::ToggleToolbars() {
  bool show =
      std::none_of(toolbars_.begin(), toolbars_.end(), [](QToolBar* b) { return b->isVisible(); });
  for (QToolBar* b : toolbars_) b->setVisible(show);
}

void MainWindow::ToggleBookmarksPanel() {
  bookmark_panel_->setVisible(!bookmark_panel_->isVisible());
  if (bookmark_panel_->isVisible()) bookmark_panel_->Refresh();
}

void MainWindow::CascadeWindows() {
  area_->cascadeSubWindows();
}

void MainWindow::TileWindows(bool horizontal) {
  // One row (horizontal: stacked) or one column of equal windows.
  QList<QMdiSubWindow*> windows = area_->subWindowList();
  if (windows.isEmpty()) return;
  QRect r = area_->viewport()->rect();
  int n = static_cast<int>(windows.size());
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* w = windows[i];
    w->showNormal();
    if (horizontal) {
      int h = r.height() / n;
      w->setGeometry(0, i * h, r.width(), h);
    } else {
      int wd = r.width() / n;
      w->setGeometry(i * wd, 0, wd, r.height());
    }
  }
}

bool MainWindow::AnyModified() const {
  const QList<MdiChild*> children = Children();
  return std::any_of(children.begin(), children.end(), [](MdiChild* c) { return c->modified(); });
}

void MainWindow::OpenFiles(uint32_t code) {
  const auto argument = static_cast<int16_t>(CommandArgument(code));
  if (argument == -3) {
    if (Ask(QtTextOf("msg_Clear_Open_Recent_List"), QMessageBox::Yes | QMessageBox::No) ==
        QMessageBox::Yes)
      state_.lists.GetList(kRecentFilesList, 0).Clear();
    return;
  }
  if (argument > 0) {
    const StringEntry* entry =
        state_.lists.GetList(kRecentFilesList, 0).Entry(static_cast<size_t>(argument - 1));
    if (entry) OpenPath(QString::fromStdU16String(entry->text));
    return;
  }
  for (const QString& path : AskFiles(false, QtTextOf("mitem_Open_File"), true)) {
    if (!OpenPath(path)) break;  // opening stops at the first file that fails
  }
}

MdiChild* MainWindow::OpenPath(const QString& path_in) {
  QString absolute = QFileInfo(path_in).absoluteFilePath();
  std::string path = absolute.toStdString();
  if (MdiChild* open = FindChild(path)) {
    area_->setActiveSubWindow(SubWindowOf(open));
    return open;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  OpenedDocument opened;
  std::string message;
  const bool ok = Guard([&] { opened = OpenDocument(OpenRequest::File(path)); }, &message);
  QApplication::restoreOverrideCursor();
  if (!ok) {
    Message(QString::fromStdString(message));
    return nullptr;
  }
  MdiChild* child =
      AddDocument(std::move(opened.document), path, QString::fromStdString(opened.name));
  AddRecentFile(path);
  ParseOnOpen(child);
  return child;
}

// What scripts print while they run on the worker, kept until the window
// shows it in the output panel: one line each, errors marked.
class MainWindow::ScriptOutputBuffer : public script::ScriptOutput {
 public:
  void Write(std::string_view text, script::OutputColour colour) override {
    std::lock_guard<std::mutex> hold(lock_);
    const Emphasis emphasis =
        colour == script::OutputColour::kNormal ? Emphasis::kNormal : Emphasis::kMismatch;
    for (char c : text) {
      if (c == '\n') {
        lines_.push_back({std::move(partial_), emphasis});
        partial_.clear();
      } else if (c != '\r') {
        partial_ += c;
      }
    }
    if (lines_.size() > kKeptLines) lines_.erase(lines_.begin(), lines_.end() - kKeptLines);
    errors_ = errors_ || emphasis != Emphasis::kNormal;
  }
  // Hands the lines over; answers whether any was an error.
  bool FlushTo(OutputSink& sink) {
    std::vector<std::pair<std::string, Emphasis>> lines;
    bool errors;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!partial_.empty()) lines_.push_back({std::move(partial_), Emphasis::kNormal});
      partial_.clear();
      lines.swap(lines_);
      errors = errors_;
      errors_ = false;
    }
    for (const auto& [text, emphasis] : lines) sink.AppendLine(text, emphasis);
    return errors;
  }

 private:
  // A script that prints forever keeps only its last lines.
  static constexpr size_t kKeptLines = 20000;
  std::mutex lock_;
  std::vector<std::pair<std::string, Emphasis>> lines_;
  std::string partial_;
  bool errors_ = false;
};

void MainWindow::FlushScriptOutput() {
  if (!script_output_) return;
  if (script_output_->FlushTo(tools().output()) && !tools().output().isVisible()) {
    tools().ToggleOutputPanel();
  }
}

void MainWindow::ParseOnOpen(MdiChild* child) {
  if (!child || child->path().empty() || child->document().storage().kind() != StorageKind::kFile) {
    return;
  }
  if (!chooser_) chooser_ = std::make_unique<ParserChooser>(AppChoiceSettings({}));
  ParserChoice choice;
  std::string report, message;
  const std::string path = child->path();
  if (!RunLong([&] { choice = chooser_->Choose(path, &report); }, nullptr, &message)) return;
  // A choice that fell back to the default says why in the trace only:
  // opening a file is no place for the table's troubles.
  if (!report.empty()) Trace("parser choice: %s\n", report.c_str());
  if (choice.mode == "text") {
    // The text kind: a script (by its extension) or plain text, not parsed.
    const bool script = QFileInfo(QString::fromStdString(path)).suffix() == QStringLiteral("ds");
    child->SetKind(script ? DocumentKind::kScript : DocumentKind::kText);
    return;
  }
  if (choice.script.empty()) return;
  const std::string script = chooser_->FindScript(choice.script);
  if (script.empty()) {
    tools().output().AppendLine(Format("'%s' not found", choice.script.c_str()),
                                Emphasis::kMismatch);
    return;
  }
  ParseWithScript(child, script);
}

bool MainWindow::ParseWithScript(MdiChild* child, const std::string& script) {
  if (!script_output_) script_output_ = std::make_unique<ScriptOutputBuffer>();
  auto runner = std::make_unique<ScriptRunner>(*script_output_);
  ScriptRunOptions options;
  options.script = script;
  const DocumentRef document = child->document_ref();
  bool ran = false;
  std::string message;
  const bool ok = RunLong(
      [&] {
        runner->Compile(options);
        ran = runner->Run(document);
      },
      document.get(), &message);
  if (!ok) {
    // A compile error (or a job that could not run): the report, and the
    // document stays open without a tree.
    script_output_->Write(message + "\n", script::OutputColour::kError);
  }
  FlushScriptOutput();
  if (ok) {
    child->SetParse(std::move(runner), script);
  } else {
    child->set_parser_script(script);
  }
  return ok && ran;
}

void MainWindow::ParseFileByScript(MdiChild* child) {
  const QStringList files = AskFiles(false, QtTextOf("mitem_Parse_File_By_Script"));
  if (files.isEmpty()) return;
  ParseWithScript(child, files.front().toStdString());
}

void MainWindow::Reparse(MdiChild* child) {
  if (!child->parser_script().empty()) {
    ParseWithScript(child, child->parser_script());
  } else {
    ParseOnOpen(child);
  }
}

void MainWindow::RunScriptFile() {
  const QStringList files = AskFiles(false, QtTextOf("mitem_Run_Script_File"));
  if (files.isEmpty()) return;
  if (!script_output_) script_output_ = std::make_unique<ScriptOutputBuffer>();
  ScriptRunner runner(*script_output_);
  ScriptRunOptions options;
  options.script = files.front().toStdString();
  options.program = true;
  std::string message;
  if (!RunLong(
          [&] {
            runner.Compile(options);
            runner.Run(DocumentRef());
          },
          nullptr, &message)) {
    script_output_->Write(message + "\n", script::OutputColour::kError);
  }
  FlushScriptOutput();
  if (!tools().output().isVisible()) tools().ToggleOutputPanel();
}

StructureOptions MainWindow::StructureOptionsForNewViews() const {
  return StructureOptions::FromBytes(view_record_.tail.data());
}

void MainWindow::StoreStructureOptions(const StructureOptions& options) {
  options.ToBytes(view_record_.tail.data());
  auto bytes = view_record_.Encode();
  state_.records.Set(kViewSettingsRecord, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

MdiChild* MainWindow::ActivateOrOpen(const std::string& key, const QString& name,
                                     const std::function<DocumentRef()>& open) {
  if (MdiChild* child = FindChild(key)) {
    area_->setActiveSubWindow(SubWindowOf(child));
    return child;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  DocumentRef document;
  std::string message;
  const bool ok = Guard([&] { document = open(); }, &message);
  QApplication::restoreOverrideCursor();
  if (!ok) Message(QString::fromStdString(message));
  if (!ok || !document) return nullptr;
  return AddDocument(std::move(document), key, name);
}

MdiChild* MainWindow::AddDocument(DocumentRef document, const std::string& path,
                                  const QString& name) {
  auto* child = new MdiChild(this, std::move(document), path, name);
  QMdiSubWindow* window = area_->addSubWindow(child);
  window->setWindowIcon(AppIcon());  // not the toolkit's logo
  // The frame's system menu brings keys of its own (Ctrl+W, Ctrl+F4) that
  // would make the window's command shortcuts ambiguous: the commands own
  // the keys.
  if (QMenu* system = window->systemMenu())
    for (QAction* a : system->actions()) a->setShortcuts({});
  child->UpdateTitle();
  // The first document fills the area so that whole rows show; later ones
  // follow the active window: maximized beside a maximized one, else framed.
  QMdiSubWindow* active = area_->activeSubWindow();
  const bool maximize = area_->subWindowList().size() == 1 || (active && active->isMaximized());
  window->resize(std::max(area_->width() * 3 / 4, 480), std::max(area_->height() * 3 / 4, 320));
  if (maximize) {
    window->showMaximized();
  } else {
    window->show();
  }
  child->grid()->setFocus();
  UpdateActions();
  UpdateStatus();
  return child;
}

MdiChild* MainWindow::NewDocument() {
  QString name = QtTextOf("lbl_Untitled").arg(++untitled_count_);
  DocumentRef document = CreateDocument(CreateUntitledStorage(name.toStdString()));
  EnableEditing(*document);
  MdiChild* child = AddDocument(std::move(document), {}, name);
  child->grid()->model().SetInsertMode(true);
  child->grid()->setFocus();
  UpdateActions();
  UpdateStatus();
  return child;
}

void MainWindow::AddRecentFile(const std::string& path) {
  state_.lists.GetList(kRecentFilesList, 0)
      .AddMostRecent(std::string_view(path), 0, kRecentFilesLimit);
}

void MainWindow::UpdateRecentMenu() {
  recent_menu_->clear();
  StringList& list = state_.lists.GetList(kRecentFilesList, 0);
  for (size_t i = 0; i < list.size(); ++i) {
    QString path = QString::fromStdU16String(list.Entry(i)->text);
    QAction* a = recent_menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(path));
    uint16_t argument = static_cast<uint16_t>(i + 1);
    connect(a, &QAction::triggered, this,
            [this, argument] { RunCommand(MakeCommandCode(kCmdOpenFile, argument)); });
  }
  if (!list.empty()) {
    recent_menu_->addSeparator();
    QAction* clear = recent_menu_->addAction(QtTextOf("mitem_Clear_Recent_List"));
    connect(clear, &QAction::triggered, this,
            [this] { RunCommand(MakeCommandCode(kCmdOpenFile, static_cast<uint16_t>(-3))); });
  }
}

void MainWindow::UpdateWindowMenu() {
  // The numbered list of windows after the menu's own items.
  QMenu* menu = qobject_cast<QMenu*>(sender());
  if (!menu) return;
  for (QAction* a : menu->actions())
    if (a->property("window_entry").toBool()) delete a;
  QList<QMdiSubWindow*> windows = area_->subWindowList();
  if (windows.isEmpty()) return;
  QAction* sep = menu->addSeparator();
  sep->setProperty("window_entry", true);
  for (int i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* w = windows[i];
    QString title = w->windowTitle().replace(
        QStringLiteral("[*]"), w->isWindowModified() ? QStringLiteral("*") : QString());
    QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(title));
    a->setProperty("window_entry", true);
    a->setCheckable(true);
    a->setChecked(w == area_->activeSubWindow());
    connect(a, &QAction::triggered, this, [this, w] { area_->setActiveSubWindow(w); });
  }
}

void MainWindow::ShowWindowList() {
  QDialog dialog(this);
  dialog.setWindowTitle(QtTextOf("mitem_Window_List").remove(QStringLiteral("...")));
  auto* list = new QListWidget;
  QList<QMdiSubWindow*> windows = area_->subWindowList();
  for (QMdiSubWindow* w : windows) {
    MdiChild* c = qobject_cast<MdiChild*>(w->widget());
    list->addItem(c ? (c->untitled() ? c->name() : QString::fromStdString(c->path()))
                    : w->windowTitle());
  }
  list->setCurrentRow(static_cast<int>(windows.indexOf(area_->activeSubWindow())));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(QtTextOf("btn_OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QtTextOf("btn_Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  dialog.resize(520, 300);
  if (dialog.exec() == QDialog::Accepted && list->currentRow() >= 0)
    area_->setActiveSubWindow(windows[list->currentRow()]);
}

void MainWindow::ShowPreferences() {
  PreferencesDialog dialog(this);
  dialog.exec();
}

void MainWindow::ShowAbout() {
  QMessageBox::about(this, QtTextOf("mitem_Help_About").remove(QStringLiteral("...")),
                     SidePanels::AboutText(QString::fromUtf8(ProgramVersion())));
}

void MainWindow::SaveAll() {
  for (MdiChild* c : Children()) {
    if (c->modified() && !c->Save(SaveMode::kSave)) break;
  }
}

bool MainWindow::CloseAllChildren(MdiChild* except) {
  for (MdiChild* c : Children()) {
    if (c == except) continue;
    QMdiSubWindow* w = SubWindowOf(c);
    if (!w->close()) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Document windows

MdiChild* MainWindow::ActiveChild() const {
  QMdiSubWindow* w = area_->activeSubWindow();
  if (!w) w = area_->currentSubWindow();
  return w ? qobject_cast<MdiChild*>(w->widget()) : nullptr;
}

QList<MdiChild*> MainWindow::Children() const {
  QList<MdiChild*> list;
  for (QMdiSubWindow* w : area_->subWindowList())
    if (auto* c = qobject_cast<MdiChild*>(w->widget())) list.push_back(c);
  return list;
}

MdiChild* MainWindow::FindChild(const std::string& path) const {
  for (MdiChild* c : Children())
    if (!c->untitled() && c->path() == path) return c;
  return nullptr;
}

MdiChild* MainWindow::ShowDocument(const std::string& name, bool open_file) {
  MdiChild* child = FindChild(name);
  if (!child) {
    for (MdiChild* c : Children())
      if (c->untitled() && c->name().toStdString() == name) child = c;
  }
  if (!child && open_file) child = OpenPath(QString::fromStdString(name));
  return child;
}

QMdiSubWindow* MainWindow::SubWindowOf(MdiChild* child) const {
  for (QMdiSubWindow* w : area_->subWindowList())
    if (w->widget() == child) return w;
  return nullptr;
}

void MainWindow::ChildChanged(MdiChild* child) {
  if (side_panels_) side_panels_->ChildChanged(child);
  if (tools_) tools_->ChildChanged(child);
  if (child == ActiveChild()) {
    UpdateActions();
    UpdateStatus();
  }
}

hexview::ViewSettings MainWindow::ViewSettingsFor(bool popup) const {
  return popup ? view_record_.popup : view_record_.document;
}

void MainWindow::StoreViewSettings(bool popup, const hexview::ViewSettings& settings,
                                   MdiChild* from) {
  (popup ? view_record_.popup : view_record_.document) = settings;
  auto bytes = view_record_.Encode();
  state_.records.Set(kViewSettingsRecord, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (popup) return;
  for (MdiChild* c : Children())
    if (c != from) c->grid()->model().ReloadSettings();
}

void MainWindow::ViewStyleChanged() {
  auto bytes = ByteGridStyle::Shared().colors.Encode();
  state_.records.Set(kColorRecord, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  SaveFonts(registry_);
  for (MdiChild* c : Children()) c->grid()->StyleChanged();
}

void MainWindow::BookmarksChanged() {
  if (closing_) return;
  for (MdiChild* c : Children()) c->grid()->RepaintAll();
  if (bookmark_panel_) bookmark_panel_->Refresh();
  UpdateActions();
}

// ---------------------------------------------------------------------------
// Status bar

QString MainWindow::StatusOffsetText() const {
  MdiChild* c = ActiveChild();
  if (!c) return {};
  const hexview::HexViewModel& m = c->grid()->model();
  const uint64_t offset = m.base_offset() + m.caret() / 8;
  return QtTextOf("lbl_Offset") + QStringLiteral(": ") + HexOffset(offset) +
         QStringLiteral(" (%1) / ").arg(offset) + HexOffset(m.document_size());
}

QString MainWindow::StatusValueText() const {
  MdiChild* c = ActiveChild();
  if (!c) return {};
  const uint64_t at = c->grid()->model().caret() / 8;
  uint8_t value = 0;
  if (at >= c->document().GetSize() || !TryReadBytes(c->document(), at, &value, 1)) return {};
  return QtTextOf("lbl_Value") +
         QStringLiteral(": %1 (%2)").arg(value, 2, 16, QLatin1Char('0')).toUpper().arg(value);
}

QString MainWindow::StatusMarksText() const {
  MdiChild* c = ActiveChild();
  if (!c) return {};
  QStringList marks;
  if (!c->editable()) marks << QtTextOf("sts_Read_Only");
  if (c->selection_pending()) marks << QtTextOf("sts_Selection_Pending");
  return marks.join(QLatin1Char(' '));
}

QString MainWindow::StatusSelectionText() const {
  MdiChild* c = ActiveChild();
  if (!c || !c->grid()->model().has_selection()) return {};
  const hexview::HexViewModel& m = c->grid()->model();
  uint64_t first = m.selected_first_byte(), end = m.selected_end_byte();
  return QtTextOf("lbl_Selection") + QStringLiteral(": ") + HexOffset(m.base_offset() + first) +
         QStringLiteral(" - ") + HexOffset(m.base_offset() + end - 1) +
         QStringLiteral(" (%1)").arg(end - first);
}

QString MainWindow::StatusModeText() const {
  MdiChild* c = ActiveChild();
  if (!c) return {};
  return c->grid()->model().insert_mode() ? QtTextOf("lbl_Insert") : QtTextOf("lbl_Overwrite");
}

void MainWindow::UpdateStatus() {
  if (!offset_label_ || closing_) return;
  offset_label_->setText(StatusOffsetText());
  selection_label_->setText(StatusSelectionText());
  mode_label_->setText(StatusModeText());
  value_label_->setText(StatusValueText());
  marks_label_->setText(StatusMarksText());
  for (QLabel* l : {offset_label_, value_label_, selection_label_, marks_label_, mode_label_})
    l->setVisible(!l->text().isEmpty());
}

// ---------------------------------------------------------------------------
// Questions, messages and file dialogs

QMessageBox::StandardButton MainWindow::Ask(const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            const QString& title) {
  if (question_hook) return question_hook(text, buttons);
  return QMessageBox::question(this, title.isEmpty() ? QString::fromUtf8(AppName()) : title, text,
                               buttons);
}

void MainWindow::Message(const QString& text, const QString& title) {
  if (message_hook) {
    message_hook(text);
    return;
  }
  QMessageBox::warning(this, title.isEmpty() ? QString::fromUtf8(AppName()) : title, text);
}

QStringList MainWindow::AskFiles(bool save, const QString& title, bool multiple) {
  if (file_hook) return file_hook(save, title);
  QString filter = QtTextOf("lbl_All_Files");
  if (save) {
    QString path = QFileDialog::getSaveFileName(this, title, {}, filter);
    return path.isEmpty() ? QStringList{} : QStringList{path};
  }
  if (multiple) return QFileDialog::getOpenFileNames(this, title, {}, filter);
  QString path = QFileDialog::getOpenFileName(this, title, {}, filter);
  return path.isEmpty() ? QStringList{} : QStringList{path};
}

// ---------------------------------------------------------------------------
// Long operations

bool MainWindow::RunLong(const std::function<void()>& fn, Document* progress,
                         std::string* message) {
  std::string job_message;
  bool job_ok = true;
  if (worker_.busy()) return false;  // one job at a time
  JobResult result = worker_.RunJob([&] { job_ok = Guard(fn, &job_message); },
                                    [progress](int code) -> int {
                                      if (code != kJobPercent || !progress) return 0;
                                      // Saving reads through the document's working copy, which
                                      // keeps the count.
                                      uint32_t percent = progress->progress();
                                      if (Document* copy = progress->copy())
                                        percent = std::max(percent, copy->progress());
                                      return static_cast<int>(std::min<uint32_t>(percent, 100));
                                    });
  if (!result.ran) {
    // No worker (it has ended): run here.
    job_ok = Guard(fn, &job_message);
  } else if (!result.ok) {
    job_ok = false;
    job_message = result.message;
  }
  if (!job_ok && message) *message = job_message;
  return job_ok;
}

bool MainWindow::event(QEvent* e) {
  // A maximized document window appends its own title to the main window's
  // ("name - Byteloom - [name]"): the title already names the document.
  if (e->type() == QEvent::WindowTitleChange && !keeping_title_ && !title_.isEmpty() &&
      windowTitle() != title_) {
    keeping_title_ = true;
    setWindowTitle(title_);
    keeping_title_ = false;
  }
  // Brought to the front (at start-up too, when the window manager activates
  // it after the documents were opened), the keys go to the document.
  if (e->type() == QEvent::WindowActivate) QTimer::singleShot(0, this, [this] { ReturnFocus(); });
  return QMainWindow::event(e);
}

void MainWindow::SetBusy(bool busy, int) {
  if (busy) {
    focus_before_busy_ = QApplication::focusWidget();
    menuBar()->setEnabled(false);
    centralWidget()->setEnabled(false);
    for (QToolBar* b : toolbars_) b->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    menuBar()->setEnabled(true);
    centralWidget()->setEnabled(true);
    for (QToolBar* b : toolbars_) b->setEnabled(true);
    QApplication::restoreOverrideCursor();
    // Disabling the area took the focus away: give it back.
    QWidget* before = focus_before_busy_.data();
    focus_before_busy_.clear();
    if (before != nullptr && before->isVisibleTo(this)) before->setFocus();
  }
}

void MainWindow::ReturnFocus() {
  MdiChild* child = ActiveChild();
  if (!child || closing_) return;
  // A dialog or a panel that a command opened keeps the focus; a focus that
  // went nowhere (or to the bare window) goes back to the document.
  if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus != this) {
    const bool elsewhere = focus->window() != this || !area_->isAncestorOf(focus);
    if (elsewhere || child->isAncestorOf(focus)) return;
  }
  child->grid()->setFocus();
}

std::unique_ptr<ProgressDisplay> MainWindow::ShowProgress(int percent, bool no_cancel,
                                                          std::function<void()> on_cancel) {
  return std::make_unique<QtProgress>(this, percent, no_cancel, std::move(on_cancel));
}

void MainWindow::RepaintNow() {
  repaint();
}

void MainWindow::ShowError(const std::string& message) {
  // The callers of RunLong show the job's message themselves.
  (void)message;
}

// ---------------------------------------------------------------------------
// Layout between runs

std::vector<QDockWidget*> MainWindow::Panels() const {
  // New panels go at the end: a stored layout names the panels by place.
  std::vector<QDockWidget*> panels = {bookmark_panel_};
  for (QDockWidget* dock : side_panels_->Docks()) panels.push_back(dock);
  for (QDockWidget* dock : tools_->Docks()) panels.push_back(dock);
  return panels;
}

void MainWindow::RestoreLayout() {
  // A first run takes most of the screen (a row of 32 bytes fits on a common
  // screen) but never more than the screen holds at its scale factor, with
  // room for the window's frame, and sits in the middle of it. A stored
  // rectangle keeps its size; one that lies off the screen (a screen that
  // is gone) comes back to its middle.
  QRect avail(0, 0, 1000, 700);
  if (QScreen* screen = QGuiApplication::primaryScreen()) avail = screen->availableGeometry();
  auto fit = [&](QSize size) {
    return size.boundedTo(QSize(avail.width() * 95 / 100, avail.height() * 90 / 100));
  };
  QRect r(QPoint(0, 0), fit(QSize(std::max(1000, avail.width() * 85 / 100),
                                  std::max(700, avail.height() * 85 / 100))));
  r.moveCenter(avail.center());
  bool maximized = false;
  if (std::optional<WindowPlacement> p = ReadPosition(registry_)) {
    QRect stored(QPoint(p->left, p->top), QPoint(p->right - 1, p->bottom - 1));
    if (stored.width() >= 200 && stored.height() >= 150) {
      r = stored;
      if (!avail.intersects(r)) r.moveCenter(avail.center());
    }
    maximized = p->maximized;
  }
  setGeometry(r);
  if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
  RestoreToolbars();
  RestorePanels();
}

void MainWindow::RestoreToolbars() {
  if (registry_.GetU32(std::string(kRegToolbars) + "/Valid").value_or(0) != 1) return;
  std::vector<std::pair<ToolbarPlace, QToolBar*>> places;
  for (QToolBar* bar : toolbars_) {
    std::optional<ToolbarPlace> place = DecodeToolbar(registry_.GetBinary(ToolbarValue(bar)));
    if (!place) return;  // a missing or damaged entry: the default layout
    places.emplace_back(*place, bar);
  }
  std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.area, a.first.line, a.first.position) <
           std::tie(b.first.area, b.first.line, b.first.position);
  });
  for (QToolBar* bar : toolbars_) {
    if (toolBarBreak(bar)) removeToolBarBreak(bar);
    removeToolBar(bar);
  }
  for (size_t i = 0; i < places.size(); ++i) {
    const ToolbarPlace& place = places[i].first;
    const auto area = static_cast<Qt::ToolBarArea>(place.area);
    if (i > 0 && places[i - 1].first.area == place.area && places[i - 1].first.line != place.line)
      addToolBarBreak(area);
    addToolBar(area, places[i].second);
    places[i].second->setVisible(place.visible);
  }
}

void MainWindow::RestorePanels() {
  if (registry_.GetU32(std::string(kRegPanels) + "/Version").value_or(0) != kPanelLayoutVersion)
    return;
  const std::vector<QDockWidget*> panels = Panels();
  std::vector<PanelPlace> places;
  for (QDockWidget* panel : panels) {
    std::optional<PanelPlace> place = DecodePanel(registry_.GetBinary(PanelValue(panel)));
    if (!place) return;
    places.push_back(*place);
  }
  std::vector<LayoutEntry> entries;
  if (auto bytes = registry_.GetBinary(std::string(kRegPanels) + "/Layout")) {
    std::optional<std::vector<LayoutEntry>> stored = DecodeLayout(*bytes, panels.size());
    if (!stored) return;
    entries = std::move(*stored);
  }
  std::vector<bool> seen(panels.size(), false);
  for (const LayoutEntry& e : entries) seen[e.panel] = true;
  // Docked panels in the stored order, then the rest.
  for (size_t i = 0; i < panels.size(); ++i) {
    if (!seen[i]) entries.push_back(LayoutEntry{static_cast<uint16_t>(i), 0, 0});
  }
  for (QDockWidget* panel : panels) removeDockWidget(panel);
  QDockWidget* previous = nullptr;
  uint32_t previous_area = 0;
  std::vector<QDockWidget*> sized[2];  // horizontal and vertical sizes
  QList<int> sizes[2];
  for (const LayoutEntry& e : entries) {
    QDockWidget* panel = panels[e.panel];
    const PanelPlace& place = places[e.panel];
    if ((e.flags & kLayoutTabbed) && previous && previous_area == place.area)
      tabifyDockWidget(previous, panel);
    else
      addDockWidget(static_cast<Qt::DockWidgetArea>(place.area), panel);
    if (!place.floating && e.size > 0) {
      const int k = place.area == Qt::LeftDockWidgetArea || place.area == Qt::RightDockWidgetArea;
      sized[k].push_back(panel);
      sizes[k].push_back(e.size);
    }
    previous = panel;
    previous_area = place.area;
  }
  for (size_t i = 0; i < panels.size(); ++i) {
    const PanelPlace& place = places[i];
    panels[i]->setFloating(place.floating);
    if (place.floating) panels[i]->setGeometry(place.geometry);
    panels[i]->setVisible(place.visible);
  }
  resizeDocks(QList<QDockWidget*>(sized[0].begin(), sized[0].end()), sizes[0], Qt::Vertical);
  resizeDocks(QList<QDockWidget*>(sized[1].begin(), sized[1].end()), sizes[1], Qt::Horizontal);
}

void MainWindow::SaveToolbars() {
  // The lines of an area are told apart by their place across the area, the
  // toolbars of a line by their place along it.
  struct Placed {
    QToolBar* bar;
    uint32_t area;
    int across, along;
  };
  // A hidden toolbar keeps its place in the layout but no geometry of its
  // own: the hidden ones are laid out for a moment to read theirs.
  std::vector<QToolBar*> hidden;
  for (QToolBar* bar : toolbars_) {
    if (!bar->isVisibleTo(this)) hidden.push_back(bar);
  }
  for (QToolBar* bar : hidden) bar->setVisible(true);
  if (!hidden.empty() && layout()) layout()->activate();
  std::vector<Placed> placed;
  for (QToolBar* bar : toolbars_) {
    // A floating toolbar is docked again at the top next time.
    uint32_t area = toolBarArea(bar);
    if (!IsToolbarArea(area) || bar->isFloating()) area = Qt::TopToolBarArea;
    const QRect g = bar->geometry();
    placed.push_back({bar, area, IsHorizontalArea(area) ? g.top() : g.left(),
                      IsHorizontalArea(area) ? g.left() : g.top()});
  }
  for (QToolBar* bar : hidden) bar->setVisible(false);
  if (!hidden.empty() && layout()) layout()->activate();
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::tie(a.area, a.across, a.along) < std::tie(b.area, b.across, b.along);
  });
  const std::string valid = std::string(kRegToolbars) + "/Valid";
  registry_.SetU32(valid, 0);
  uint32_t line = 0;
  uint16_t position = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (i > 0) {
      if (placed[i].area != placed[i - 1].area) {
        line = 0;
        position = 0;
      } else if (placed[i].across != placed[i - 1].across || toolBarBreak(placed[i].bar)) {
        ++line;
        position = 0;
      } else {
        ++position;
      }
    }
    ToolbarPlace place;
    place.area = placed[i].area;
    place.line = line;
    place.position = position;
    place.visible = std::find(hidden.begin(), hidden.end(), placed[i].bar) == hidden.end();
    registry_.SetBinary(ToolbarValue(placed[i].bar), EncodeToolbar(place));
  }
  registry_.SetU32(valid, 1);
}

void MainWindow::SavePanels() {
  const std::vector<QDockWidget*> panels = Panels();
  registry_.SetU32(std::string(kRegPanels) + "/Version", kPanelLayoutVersion);
  std::vector<LayoutEntry> layout;
  // Docked panels by area, then by their place in it (tabbed ones follow
  // the panel they are tabbed with).
  struct Docked {
    uint16_t index;
    uint32_t area;
    int across, along;
  };
  std::vector<Docked> docked;
  for (size_t i = 0; i < panels.size(); ++i) {
    QDockWidget* panel = panels[i];
    const uint32_t area = dockWidgetArea(panel);
    const bool side = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    const QRect g = panel->geometry();
    PanelPlace place;
    place.area = IsDockArea(area) ? area : static_cast<uint32_t>(Qt::BottomDockWidgetArea);
    place.floating = panel->isFloating();
    place.visible = panel->isVisibleTo(this);
    place.geometry = g;
    registry_.SetBinary(PanelValue(panel), EncodePanel(place));
    if (!panel->isFloating() && IsDockArea(area))
      docked.push_back(
          {static_cast<uint16_t>(i), area, side ? g.left() : g.top(), side ? g.top() : g.left()});
  }
  std::stable_sort(docked.begin(), docked.end(), [](const Docked& a, const Docked& b) {
    return std::tie(a.area, a.across, a.along) < std::tie(b.area, b.across, b.along);
  });
  for (size_t i = 0; i < docked.size(); ++i) {
    QDockWidget* panel = panels[docked[i].index];
    const bool side =
        docked[i].area == Qt::LeftDockWidgetArea || docked[i].area == Qt::RightDockWidgetArea;
    bool tabbed = false;
    if (i > 0 && docked[i - 1].area == docked[i].area) {
      const QList<QDockWidget*> tabs = tabifiedDockWidgets(panels[docked[i - 1].index]);
      tabbed = tabs.contains(panel);
    }
    layout.push_back({docked[i].index, tabbed ? kLayoutTabbed : uint16_t{0},
                      panel->isVisibleTo(this) ? (side ? panel->width() : panel->height()) : 0});
  }
  registry_.SetBinary(std::string(kRegPanels) + "/Layout", EncodeLayout(layout));
}

void MainWindow::SaveLayout() {
  // The normal rectangle also while maximized or minimized; a window
  // minimized from the maximized state comes back maximized.
  QRect r = normalGeometry();
  if (r.isEmpty()) r = geometry();
  WindowPlacement p;
  p.left = r.left();
  p.top = r.top();
  p.right = r.right() + 1;
  p.bottom = r.bottom() + 1;
  p.maximized = (windowState() & Qt::WindowMaximized) != 0;
  WritePosition(registry_, p);
  SaveToolbars();
  SavePanels();
  registry_.SetU32(kRegStatusBar, statusBar()->isVisible() ? 1 : 0);
  registry_.Flush();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (worker_.busy() || !CloseAllChildren()) {
    e->ignore();
    return;
  }
  state_.events.Broadcast(kEventExit);
  SaveLayout();
  std::vector<std::string> failures = state_.SaveState(&registry_);
  for (const std::string& f : failures) Message(QString::fromStdString(f));
  e->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
  for (const QUrl& url : e->mimeData()->urls()) {
    if (url.isLocalFile() && !OpenPath(url.toLocalFile())) break;
  }
  e->acceptProposedAction();
}

}  // namespace bl::ui
