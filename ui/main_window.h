// The main window ("ZQMainWnd"): the document windows in an MDI area, the
// menus, toolbars and shortcuts built from the shell's command table and key
// bindings, the status bar, the bookmarks panel, and the worker's progress
// dialog.  The window command table (window_commands.h) says which commands
// it runs itself and which go to the active document window.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/qt/qt_worker_events.h"
#include "app/registry.h"
#include "app/worker.h"
#include "bytestore/document.h"
#include "hexview/view_settings.h"
#include "ui/window_host.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QAction;

namespace bl::ui {

class MdiChild;
class BookmarkPanel;
class ToolsController;
}  // namespace bl::ui
namespace bl {
class ParserChooser;
}  // namespace bl
namespace bl::ui {
class SidePanels;

// The records the window keeps in the record store.
inline constexpr RecordId kViewSettingsRecord =
    RecordIdFromGuid("5b0e7f42-91c3-4d6a-8e2b-3c4d5e6f7a81");
inline constexpr RecordId kColorRecord = RecordIdFromGuid("6c1f8a53-a2d4-4e7b-9f3c-4d5e6f7a8b92");
inline constexpr RecordId kRecentFilesList =
    RecordIdFromGuid("7d2a9b64-b3e5-4f8c-a04d-5e6f7a8b9ca3");
inline constexpr size_t kRecentFilesLimit = 16;

class MainWindow : public QMainWindow, public QtWorkerEvents, public WindowHost {
  Q_OBJECT

 public:
  MainWindow(AppState& state, Registry& registry);
  ~MainWindow() override;

  QWidget* window_widget() override { return this; }
  AppState& state() override { return state_; }
  Registry& registry() override { return registry_; }
  Worker& worker() { return worker_; }

  // Opens a file by path (activates it when it is open already); null and a
  // message when it cannot be opened.
  MdiChild* OpenPath(const QString& path);
  MdiChild* NewDocument();
  // The window keyed by key (a disk's device path, a process's
  // "/proc/PID/mem") activated when it is open; else a new window over the
  // document that open makes (null from open: nothing opens; a raised
  // error: its message is shown and null answered).
  MdiChild* ActivateOrOpen(const std::string& key, const QString& name,
                           const std::function<DocumentRef()>& open);
  // A document window over any document (path empty: untitled).
  MdiChild* AddDocument(DocumentRef document, const std::string& path, const QString& name);
  MdiChild* ActiveChild() const override;
  QList<MdiChild*> Children() const override;
  void RequestOnUiThread(const std::function<void()>& fn) override {
    worker_.RequestOnUiThread(fn);
  }
  MdiChild* FindChild(const std::string& path) const;
  // Runs a command code (number << 16 | argument).
  void RunCommand(uint32_t code);
  QAction* CommandAction(uint16_t number) const override;
  bool IsImplemented(uint16_t number) const;
  // Whether the command's menu item is enabled now.
  bool CanRun(uint16_t number);
  // Closes every document window, asking for the modified ones; false when
  // one refused.
  bool CloseAllChildren(MdiChild* except = nullptr);

  // Rebuilds the shortcuts from the key bindings (after the preferences).
  void RebuildShortcuts() override;
  // Runs a "view" binding for the focused hex view; true when it was one.
  bool RunViewKey(uint32_t key_code) override;

  // Settings shared by every hex view.
  hexview::ViewSettings ViewSettingsFor(bool popup) const override;
  void StoreViewSettings(bool popup, const hexview::ViewSettings& settings,
                         MdiChild* from) override;
  void ViewStyleChanged() override;
  void BookmarksChanged();

  // Called by the document windows.
  void ChildChanged(MdiChild* child) override;  // title, position or content
  void AddRecentFile(const std::string& path) override;
  MdiChild* ShowDocument(const std::string& name, bool open_file) override;

  // The window's own commands (the window command table runs them).
  // OpenFile and RecentFiles take the command code: argument 0 asks for
  // files, n > 0 opens recent file n, -3 clears the list.
  void OpenFiles(uint32_t code);
  void ToggleToolbars();
  void ToggleStatusBar();
  void ToggleBookmarksPanel();
  void ShowPreferences();
  void CascadeWindows();
  void TileWindows(bool horizontal);
  void ShowWindowList();
  void ShowAbout();

  // Parsing.  A file that opens runs the parser choice; the script it names
  // (or one the user picks, command 16) compiles and runs on the worker and
  // fills the window's structure view; its output and errors go to the
  // output panel, and the document opens whatever the script does.
  void ParseOnOpen(MdiChild* child);
  bool ParseWithScript(MdiChild* child, const std::string& script);
  void ParseFileByScript(MdiChild* child);
  void Reparse(MdiChild* child);
  // Command 17: a script run as a program, over no document.
  void RunScriptFile();
  // The text and script windows: New (66) with its argument; the windows
  // that a saved parser script parses offer to reparse; the script at path
  // shown in a script window with line marked (the output panel's error
  // lines lead there).
  MdiChild* NewDocumentOfKind(uint32_t code);
  void ScriptSaved(const std::string& path) override;
  MdiChild* ShowScriptLine(const QString& path, int line);
  void MarkScriptError(const QString& path, int line);
  StructureOptions StructureOptionsForNewViews() const override;
  void StoreStructureOptions(const StructureOptions& options) override;
  SidePanels& side_panels() { return *side_panels_; }
  ToolsController& tools() { return *tools_; }
  void SaveAll();
  bool AnyModified() const;

  // Questions and messages.  Tests set the hooks so that no modal box opens.
  using QuestionHook =
      std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons)>;
  using FileHook = std::function<QStringList(bool save, const QString& title)>;
  QuestionHook question_hook;
  std::function<void(const QString& text)> message_hook;
  FileHook file_hook;
  // The box is titled with the application name unless a title is given.
  QMessageBox::StandardButton Ask(const QString& text, QMessageBox::StandardButtons buttons,
                                  const QString& title = {}) override;
  void Message(const QString& text, const QString& title = {}) override;
  // A file dialog (the hook's answer in tests); empty when cancelled.
  QStringList AskFiles(bool save, const QString& title, bool multiple = false) override;

  // Runs fn on the worker thread with the progress dialog; the document's
  // progress feeds the bar.  Answers false with the message when it raised.
  bool RunLong(const std::function<void()>& fn, Document* progress, std::string* message) override;

  // WorkerUi (the rest comes from QtWorkerEvents).
  void SetBusy(bool busy, int cursor_kind) override;
  std::unique_ptr<ProgressDisplay> ShowProgress(int percent, bool no_cancel,
                                                std::function<void()> on_cancel) override;
  void RepaintNow() override;
  void ShowError(const std::string& message) override;

  // The status bar texts (tests read them).
  QString StatusOffsetText() const;
  QString StatusSelectionText() const;
  QString StatusModeText() const;
  QString StatusValueText() const;  // the byte at the caret
  QString StatusMarksText() const;  // read-only, a selection waiting for its end

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildToolbars();
  void BuildStatusBar();
  void RestoreLayout();
  void SaveLayout();
  void RestoreToolbars();
  void RestorePanels();
  void SaveToolbars();
  void SavePanels();
  std::vector<QDockWidget*> Panels() const;
  void UpdateActions();
  // After a command: the focus goes back to the active document's view
  // unless a dialog or a panel has taken it.
  void ReturnFocus();
  void UpdateStatus();
  void UpdateRecentMenu();
  void UpdateWindowMenu();
  QMdiSubWindow* SubWindowOf(MdiChild* child) const;

  AppState& state_;
  Registry& registry_;
  Worker worker_;
  QMdiArea* area_ = nullptr;
  std::map<uint16_t, QAction*> actions_;
  std::vector<QAction*> extra_shortcuts_;
  QMenu* recent_menu_ = nullptr;
  QMenu* toolbars_menu_ = nullptr;
  std::vector<QToolBar*> toolbars_;
  BookmarkPanel* bookmark_panel_ = nullptr;
  SidePanels* side_panels_ = nullptr;  // the inspector, calculator, explorer ... (owned by Qt)
  class ScriptOutputBuffer;
  std::unique_ptr<ScriptOutputBuffer> script_output_;
  std::unique_ptr<ParserChooser> chooser_;
  void FlushScriptOutput();
  void ConnectScriptEditing();
  QMenu* KindMenu(uint16_t command, QWidget* parent);
  ToolsController* tools_ = nullptr;  // compare, checksums, split, output (owned by Qt)
  QLabel* offset_label_ = nullptr;
  QLabel* selection_label_ = nullptr;
  QLabel* mode_label_ = nullptr;
  QLabel* value_label_ = nullptr;
  QLabel* marks_label_ = nullptr;
  hexview::ViewSettingsRecord view_record_;  // kept in the record store
  int untitled_count_ = 0;
  bool closing_ = false;
  QString title_;  // the title the window keeps (see event())
  bool keeping_title_ = false;
  QPointer<QWidget> focus_before_busy_;  // the focus while a job runs
};

}  // namespace bl::ui
