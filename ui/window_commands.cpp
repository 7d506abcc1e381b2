#include "ui/window_commands.h"

#include <algorithm>

#include "app/commands.h"
#include "bytestore/edit_buffer.h"
#include "ui/find_dialogs.h"
#include "ui/find_panel.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/navigate_dialogs.h"
#include "ui/open_disk_dialog.h"
#include "ui/open_process_dialog.h"
#include "ui/side_panels.h"
#include "ui/structure_view.h"
#include "ui/tools_controller.h"

namespace bl::ui {
namespace {

// In the enabled and run expressions `w` is the main window, `d` the active
// document window (a reference in document rows, a pointer that may be null
// in main rows) and `code` the command code with its argument.
#define BL_SCOPE_Main     \
  MainWindow& w = s.main; \
  MdiChild* d = s.child;  \
  (void)w;                \
  (void)d;
#define BL_SCOPE_Document \
  MainWindow& w = s.main; \
  MdiChild& d = *s.child; \
  (void)w;                \
  (void)d;

// X(command, owner, enabled, run)
// clang-format off
#define BL_WINDOW_COMMANDS(X)                                                                   \
  X(Undo,                 Document, d.CanUndo(),                  d.UndoRedo(false))            \
  X(Redo,                 Document, d.CanRedo(),                  d.UndoRedo(true))             \
  X(Cut,                  Document, d.CanDeleteSelection(),       d.CopySelection(false, true)) \
  X(Copy,                 Document, d.has_selection(),            d.CopySelection(false, false)) \
  X(CopyAsText,           Document, d.has_selection(),            d.CopySelection(true, false)) \
  X(Paste,                Document, d.editable(),                 d.Paste(false))               \
  X(PasteUnicodeText,     Document, d.editable(),                 d.Paste(true))                \
  X(Delete,               Document, d.CanDeleteSelection(),       d.DeleteSelection())          \
  X(SelectAll,            Document, true,                         d.SelectAll())                \
  X(BeginEndSelect,       Document, true,                         d.BeginEndSelect())           \
  X(SaveSelectionToFile,  Document, d.has_selection(),            d.SaveSelectionToFile())      \
  X(Save,                 Document, d.CanSave(),                  d.Save(SaveMode::kSave))      \
  X(SaveAs,               Document, true,                         d.Save(SaveMode::kSaveAs))    \
  X(SaveACopy,            Document, true,                         d.Save(SaveMode::kSaveCopy))  \
  X(Close,                Document, true,                         d.CloseWindow())              \
  X(ToggleBookmark,       Document, true,                         d.ToggleBookmark())           \
  X(PreviousBookmark,     Document, d.HasBookmarks(),             d.GoToBookmark(false))        \
  X(NextBookmark,         Document, d.HasBookmarks(),             d.GoToBookmark(true))         \
  X(Goto,                 Document, true,                         RunGotoDialog(w, d))          \
  X(SelectRange,          Document, true,                         RunSelectRangeDialog(w, d))   \
  X(Find,                 Document, true,                         RunFindDialog(w, d))          \
  X(FindNext,             Document, true,                         RunFindAgain(w, d, true))     \
  X(FindPrevious,         Document, true,                         RunFindAgain(w, d, false))    \
  X(FindForwardForSelection, Document, d.has_selection(),         RunFindSelection(w, d, true)) \
  X(FindBackwardForSelection, Document, d.has_selection(),        RunFindSelection(w, d, false)) \
  X(Replace,              Document, d.editable(),                 RunReplaceDialog(w, d))       \
  X(FindInFiles,          Main,     true,                         RunFindInFilesDialog(w))      \
  X(FindPanel,            Main,     true,                         ToggleFindPanel(w))           \
  X(FindStrings,          Document, true,                         RunFindStringsDialog(w, d))   \
  X(GoBack,               Document, CanGoBack(d, false),          RunGoBack(d, false))          \
  X(GoForward,            Document, CanGoBack(d, true),           RunGoBack(d, true))           \
  X(HighlightPattern,     Document, true,                         RunFindDialog(w, d))          \
  X(PreviousHighlight,    Document, HasHighlight(d),              RunNextHighlight(w, d, false)) \
  X(NextHighlight,        Document, HasHighlight(d),              RunNextHighlight(w, d, true)) \
  X(FillPattern,          Document, d.editable() && d.has_selection(), RunPatternDialog(w, d, search::FillMode::kOverwrite)) \
  X(InsertOverwritePattern, Document, d.editable(),               RunPatternDialog(w, d, search::FillMode::kInsert)) \
  X(New,                  Main,     true,                         w.NewDocumentOfKind(code))    \
  X(OpenFile,             Main,     true,                         w.OpenFiles(code))            \
  X(RecentFiles,          Main,     true,                         w.OpenFiles(code))            \
  X(OpenDisk,             Main,     true,                         RunOpenDisk(w))               \
  X(OpenProcess,          Main,     true,                         RunOpenProcess(w))            \
  X(CloseOtherFiles,      Main,     w.Children().size() > 1,      w.CloseAllChildren(d))        \
  X(CloseAll,             Main,     d != nullptr,                 w.CloseAllChildren())         \
  X(SaveAll,              Main,     w.AnyModified(),              w.SaveAll())                  \
  X(Exit,                 Main,     true,                         w.close())                    \
  X(Toolbars,             Main,     true,                         w.ToggleToolbars())           \
  X(StatusBar,            Main,     true,                         w.ToggleStatusBar())          \
  X(BookmarksPanel,       Main,     true,                         w.ToggleBookmarksPanel())     \
  X(Preferences,          Main,     true,                         w.ShowPreferences())          \
  X(CascadeWindows,       Main,     d != nullptr,                 w.CascadeWindows())           \
  X(TileHorizontal,       Main,     d != nullptr,                 w.TileWindows(true))          \
  X(TileVertical,         Main,     d != nullptr,                 w.TileWindows(false))         \
  X(WindowList,           Main,     d != nullptr,                 w.ShowWindowList())           \
  X(InspectorPanel,       Main,     true,                         w.side_panels().Toggle(kCmdInspectorPanel)) \
  X(TypeConverter,        Main,     true,                         w.side_panels().Toggle(kCmdTypeConverter)) \
  X(Calculator,           Main,     true,                         w.side_panels().Toggle(kCmdCalculator)) \
  X(ExplorerPanel,        Main,     true,                         w.side_panels().Toggle(kCmdExplorerPanel)) \
  X(FileInfoPanel,        Main,     true,                         w.side_panels().Toggle(kCmdFileInfoPanel)) \
  X(FileToolsPanel,       Main,     true,                         w.side_panels().Toggle(kCmdFileToolsPanel)) \
  X(Print,                Document, true,                         w.side_panels().Print(&d))    \
  X(HelpContent,          Main,     true,                         w.side_panels().OpenHelp(kCmdHelpContent)) \
  X(HelpHome,             Main,     true,                         w.side_panels().OpenHelp(kCmdHelpHome)) \
  X(HelpOnlineScripts,    Main,     true,                         w.side_panels().OpenHelp(kCmdHelpOnlineScripts)) \
  X(CompareFiles,         Main,     true,                         w.tools().CompareFiles())     \
  X(ComparePanel,         Main,     true,                         w.tools().ToggleComparePanel()) \
  X(CalculateChecksum,    Main,     true,                         w.tools().CalculateChecksum()) \
  X(ConcatenateFiles,     Main,     true,                         w.tools().ConcatenateFiles()) \
  X(SplitAFile,           Main,     true,                         w.tools().SplitFile())        \
  X(OutputPanel,          Main,     true,                         w.tools().ToggleOutputPanel()) \
  X(ClearOutput,          Main,     true,                         w.tools().ClearOutput())      \
  X(SynchronizedScroll,   Main,     true,                         w.tools().ToggleSyncScroll()) \
  X(ReparseFile,          Document, !d.path().empty(),            w.Reparse(&d))                \
  X(ParseFileByScript,    Document, true,                         w.ParseFileByScript(&d))      \
  X(RunScriptFile,        Main,     true,                         w.RunScriptFile())            \
  X(EditMode,             Document, true,                         d.SwitchKind(code))           \
  X(ViewHexOnly,          Document, true,                         d.SetViewLayout(kCmdViewHexOnly)) \
  X(ViewStructureOnly,    Document, d.HasStructure(),             d.SetViewLayout(kCmdViewStructureOnly)) \
  X(ViewBoth,             Document, d.HasStructure(),             d.SetViewLayout(kCmdViewBoth)) \
  X(HelpAbout,            Main,     true,                         w.ShowAbout())
// clang-format on

#define BL_WINDOW_COMMAND_ROW(name, owner, enabled_expr, run_expr)                     \
  WindowCommand{kCmd##name, CommandOwner::k##owner,                                    \
                [](CommandScope& s) -> bool { BL_SCOPE_##owner return enabled_expr; }, \
                [](CommandScope& s, uint32_t code) {                                   \
                  BL_SCOPE_##owner(void) code;                                         \
                  run_expr;                                                            \
                }},

constexpr WindowCommand kWindowCommands[] = {BL_WINDOW_COMMANDS(BL_WINDOW_COMMAND_ROW)};

#undef BL_WINDOW_COMMAND_ROW
#undef BL_WINDOW_COMMANDS
#undef BL_SCOPE_Main
#undef BL_SCOPE_Document

constexpr bool OneRowPerCommand() {
  for (size_t i = 0; i < std::size(kWindowCommands); ++i)
    for (size_t j = i + 1; j < std::size(kWindowCommands); ++j)
      if (kWindowCommands[i].number == kWindowCommands[j].number) return false;
  return true;
}
static_assert(OneRowPerCommand(), "a command has one row");

}  // namespace

std::span<const WindowCommand> WindowCommands() {
  return kWindowCommands;
}

const WindowCommand* FindWindowCommand(uint16_t number) {
  auto it = std::find_if(std::begin(kWindowCommands), std::end(kWindowCommands),
                         [number](const WindowCommand& c) { return c.number == number; });
  return it == std::end(kWindowCommands) ? nullptr : it;
}

bool CanRunCommand(const WindowCommand& command, CommandScope& scope) {
  if (command.owner == CommandOwner::kDocument && !scope.child) return false;
  return command.enabled(scope);
}

// The main window reads the table here, so that the window and its table do
// not include each other.

bool MainWindow::IsImplemented(uint16_t number) const {
  return FindWindowCommand(number) != nullptr;
}

bool MainWindow::CanRun(uint16_t number) {
  const WindowCommand* command = FindWindowCommand(number);
  CommandScope scope{*this, ActiveChild()};
  return command && CanRunCommand(*command, scope);
}

void MainWindow::RunCommand(uint32_t code) {
  // While a job runs only the progress dialog takes input; a shortcut must
  // not start a second job or change the documents under it.
  const WindowCommand* command = FindWindowCommand(CommandNumber(code));
  if (!command || worker_.busy()) return;
  CommandScope scope{*this, ActiveChild()};
  // A window of another kind refuses the commands it cannot run.
  if (command->owner == CommandOwner::kDocument && scope.child &&
      !scope.child->AcceptsCommand(command->number)) {
    return;
  }
  if (CanRunCommand(*command, scope)) command->run(scope, code);
  UpdateActions();
  UpdateStatus();
  ReturnFocus();
}

}  // namespace bl::ui
