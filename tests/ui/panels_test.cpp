// The side panels offscreen.  The calculator console: evaluation through Enter, the result
// formats, the history that cannot be edited, the multi-line flag and the
// recall of earlier inputs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileSystemModel>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>

#include "app/app_paths.h"
#include "app/app_state.h"
#include "app/commands.h"
#include "app/known_records.h"
#include "app/registry.h"
#include "bytestore/data_cursor.h"
#include "bytestore/edit_buffer.h"
#include "hexview/qt/byte_grid.h"
#include "tests/support/qt_app.h"
#include "ui/calculator_panel.h"
#include "ui/explorer_panel.h"
#include "ui/file_info_panel.h"
#include "ui/file_tools_panel.h"
#include "ui/hex_printer.h"
#include "ui/inspector_panel.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/node_icons.h"
#include "ui/output_dock.h"
#include "ui/preferences.h"
#include "ui/side_panels.h"
#include "ui/structure_dialogs.h"
#include "ui/structure_view.h"
#include "ui/tools_controller.h"
#include "ui/type_converter_panel.h"

#include <QComboBox>
#include <QLineEdit>

namespace bl::ui {
namespace {

QApplication* App() {
  static QApplication* app = [] {
    QApplication* a = test::TestApp("calculator_panel_test");
    LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
    return a;
  }();
  return app;
}

struct Console {
  Console() : panel((App(), nullptr), ScriptFolders{BYTELOOM_BINARY_DIR "/bin", {""}}) {
    panel.show();
    c = panel.console();
    c->setFocus();
  }
  void Type(const char* text) { QTest::keyClicks(c, QString::fromUtf8(text)); }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(c, key, mods);
  }
  QString Text() const { return c->text(); }
  CalculatorPanel panel;
  CalculatorConsole* c;
};

TEST(CalculatorConsole, EnterEvaluatesAndAppendsTheResult) {
  Console t;
  t.Type("255");
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(), "255\n>>> 255 (0xFF)\n");
  t.Type("sin(1)");
  t.Key(Qt::Key_Return);
  t.Type("1 / 0");
  t.Key(Qt::Key_Enter);
  t.Type("print \"hi\"; \"s\" + 1");
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(),
            "255\n>>> 255 (0xFF)\n"
            "sin(1)\n>>> 0.8414709848078965\n"
            "1 / 0\n>>> Error at line 1\n>>> Divide by zero\n"
            "print \"hi\"; \"s\" + 1\nhi\n>>> s1\n");
  EXPECT_EQ(t.c->input_start(), t.c->length());
}

TEST(CalculatorConsole, EnterOnAnEmptyLineAppendsNothing) {
  Console t;
  t.Type("2");
  t.Key(Qt::Key_Return);
  const QString before = t.Text();
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(), before + "\n");
  EXPECT_EQ(t.c->input_start(), t.c->length());
  t.Type("3");
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(), before + "\n3\n>>> 3 (0x3)\n");
}

TEST(CalculatorConsole, TheHistoryCannotBeChanged) {
  Console t;
  t.Type("7");
  t.Key(Qt::Key_Return);
  const QString history = t.Text();
  // Backspace at the first character of the input is refused.
  t.Key(Qt::Key_Backspace);
  EXPECT_EQ(t.Text(), history);
  // Typing with the caret in the history goes to the end of the input.
  t.c->setCursorPosition(0, 0);
  t.Type("8");
  EXPECT_EQ(t.Text(), history + "8");
  // A selection that reaches into the history is neither deleted nor cut.
  t.c->setSelection(0, 0, t.c->lines() - 1, 1);
  t.Key(Qt::Key_Delete);
  t.Key(Qt::Key_Backspace);
  t.Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(t.Text(), history + "8");
  // Cursor keys move freely; the input still edits.
  t.Key(Qt::Key_End, Qt::ControlModifier);
  t.Key(Qt::Key_Backspace);
  t.Type("9");
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(), history + "9\n>>> 9 (0x9)\n");
}

TEST(CalculatorConsole, MultiLineInputAndRecall) {
  Console t;
  t.Key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_TRUE(t.panel.multi_line());
  t.Type("var a = 6;");
  t.Key(Qt::Key_Return);
  t.Type("a * 7");
  EXPECT_EQ(t.Text(), "var a = 6;\na * 7");
  t.Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(t.Text(), "var a = 6;\na * 7\n>>> 42 (0x2A)\n");
  t.Key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_FALSE(t.panel.multi_line());
  t.Type("1 + 1");
  t.Key(Qt::Key_Return);
  const QString shown = t.Text();
  t.Key(Qt::Key_Up);
  EXPECT_EQ(t.c->InputText(), "1 + 1");
  t.Key(Qt::Key_Up);
  EXPECT_EQ(t.c->InputText(), "var a = 6;\na * 7");
  t.Key(Qt::Key_Down);
  t.Key(Qt::Key_Down);
  EXPECT_EQ(t.c->InputText(), "");
  t.Type("5");
  t.Key(Qt::Key_Escape);
  EXPECT_EQ(t.Text(), shown);
}

TEST(TypeConverterPanel, ShowsTheTypedValueInEveryNotation) {
  App();
  TypeConverterPanel panel(nullptr);
  panel.width()->setCurrentIndex(panel.width()->findData(16u));
  QTest::keyClicks(panel.input(), "-2");
  EXPECT_EQ(panel.Shown(tools::Notation::kUnsignedDecimal), "65,534");
  EXPECT_EQ(panel.Shown(tools::Notation::kHexadecimal), "FFFE");
  EXPECT_EQ(panel.Shown(tools::Notation::kBytes), "FE FF");
  panel.order()->setCurrentIndex(1);
  EXPECT_EQ(panel.Shown(tools::Notation::kBytes), "FF FE");
  // A value that does not fit says so instead of showing a wrong one.
  panel.input()->setText("70000");
  EXPECT_EQ(panel.Shown(tools::Notation::kHexadecimal), "(invalid input)");
  panel.notation()->setCurrentIndex(static_cast<int>(tools::Notation::kFloat));
  panel.width()->setCurrentIndex(panel.width()->findData(32u));
  panel.input()->setText("1.5");
  EXPECT_EQ(panel.Shown(tools::Notation::kHexadecimal), "3FC0 0000");
  EXPECT_EQ(panel.Shown(tools::Notation::kDouble), "");
}

// A view over a byte vector: the caret, the selection, a fixed size or
// read-only refusal, the overwrites it was given and the mark it shows.
struct FakeView : InspectorTarget {
  std::vector<uint8_t> bytes;
  uint64_t caret = 0, sel_start = 0, sel_size = 0;
  bool read_only = false;
  int writes = 0;
  uint64_t mark_start = 0, mark_size = 0;
  tools::ByteOrder own_order = tools::ByteOrder::kLittle;
  const void* ViewKey() const override { return this; }
  uint64_t DataSize() override { return bytes.size(); }
  uint64_t Caret() override { return caret; }
  uint64_t SelectionStart() override { return sel_start; }
  uint64_t SelectionSize() override { return sel_size; }
  uint32_t Read(uint64_t offset, uint8_t* out, uint32_t n) override {
    uint32_t got = 0;
    for (; got < n && offset + got < bytes.size(); ++got) out[got] = bytes[offset + got];
    return got;
  }
  bool Overwrite(uint64_t offset, const std::vector<uint8_t>& data) override {
    // A fixed-size document: nothing past the end.
    if (read_only || offset + data.size() > bytes.size()) return false;
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(offset));
    ++writes;
    return true;
  }
  void Mark(uint64_t start, uint64_t size) override { mark_start = start, mark_size = size; }
  tools::ByteOrder ViewByteOrder() override { return own_order; }
};

TEST(InspectorPanel, RowsFollowTheCaretAndTheByteOrder) {
  App();
  InspectorPanel panel(nullptr);
  FakeView view;
  view.bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
  view.caret = 2;
  panel.SetTarget(&view);
  EXPECT_EQ(panel.RowValue(tools::kContentRow), "56 78 9A");
  EXPECT_EQ(panel.RowValue(tools::kUint16), "30,806");
  EXPECT_EQ(panel.RowValue(tools::kUint32), "");
  view.caret = 0;
  panel.Refresh();
  panel.SetByteOrder(tools::ByteOrder::kBig);
  EXPECT_EQ(panel.RowValue(tools::kUint16), "4,660");
  EXPECT_EQ(panel.RowValue(tools::kByteOrderRow), "");  // a drop-down stands there
  // A selection of 4 bytes limits the peek even where more data follows.
  view.sel_start = 1, view.sel_size = 4;
  panel.Refresh();
  EXPECT_EQ(panel.RowValue(tools::kSizeRow), "4");
  EXPECT_EQ(panel.RowValue(tools::kUint32), "878,082,202");
  EXPECT_EQ(panel.RowValue(tools::kInt64), "");
  // The byte order is kept per view; a new view brings its own setting.
  FakeView other;
  other.bytes = {0x01, 0x02};
  panel.SetTarget(&other);
  EXPECT_EQ(panel.byte_order(), tools::ByteOrder::kLittle);
  EXPECT_EQ(panel.RowValue(tools::kUint16), "513");
  panel.SetTarget(&view);
  EXPECT_EQ(panel.byte_order(), tools::ByteOrder::kBig);
}

TEST(InspectorPanel, EditsAreOneOverwriteOrABeepAndNothing) {
  App();
  InspectorPanel panel(nullptr);
  FakeView view;
  view.bytes = {0, 0, 0, 0};
  panel.SetTarget(&view);
  panel.CommitRow(tools::kUint16, "-1");
  EXPECT_EQ(view.bytes, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(view.writes, 1);
  EXPECT_EQ(panel.RowValue(tools::kUint16), "65,535");
  // Unparsable text and values that do not fit change nothing.
  panel.CommitRow(tools::kUint16, "twelve");
  panel.CommitRow(tools::kUint8, "300");
  EXPECT_EQ(view.writes, 1);
  EXPECT_EQ(panel.RowValue(tools::kUint16), "65,535");
  // A write the document refuses (past a fixed end, read-only) changes nothing.
  view.caret = 2;
  panel.Refresh();
  panel.CommitRow(tools::kUint32, "1");
  view.read_only = true;
  panel.CommitRow(tools::kUint16, "1");
  EXPECT_EQ(view.writes, 1);
  EXPECT_EQ(view.bytes, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
  // Editing in place goes the same way.
  view.read_only = false;
  view.caret = 0;
  panel.Refresh();
  panel.tree()->topLevelItem(tools::kInt8)->setText(1, "-2");
  EXPECT_EQ(view.bytes[0], 0xFE);
}

TEST(InspectorPanel, SelectingARowMarksItsBytesAndNodesReplaceTheRows) {
  App();
  InspectorPanel panel(nullptr);
  FakeView view;
  view.bytes.assign(32, 0x41);
  view.caret = 3;
  panel.SetTarget(&view);
  panel.SelectRow(tools::kDoubleRow);
  EXPECT_EQ(view.mark_start, 3u);
  EXPECT_EQ(view.mark_size, 8u);
  panel.SelectRow(tools::kStringRow);
  EXPECT_EQ(view.mark_size, 0u);
  EXPECT_TRUE(panel.tree()->topLevelItem(tools::kGuidRow)->isHidden());
  panel.SetMoreTypes(true);
  EXPECT_FALSE(panel.tree()->topLevelItem(tools::kGuidRow)->isHidden());
  InspectorNodeFace face;
  face.values = {"width", "uint [big endian]", "16", "16", "20", "4", "00 00 01 00", "256"};
  panel.ShowNode(face);
  EXPECT_TRUE(panel.tree()->topLevelItem(tools::kUint16)->isHidden());
  QTreeWidgetItem* name = panel.tree()->topLevelItem(tools::kInspectorRowCount);
  EXPECT_FALSE(name->isHidden());
  EXPECT_EQ(name->text(1), "width");
  panel.ShowNode(std::nullopt);
  EXPECT_FALSE(panel.tree()->topLevelItem(tools::kUint16)->isHidden());
  EXPECT_TRUE(name->isHidden());
}

// The panels in a real main window over a real file.
struct PanelWindow {
  std::filesystem::path folder;
  AppState state;
  MemoryRegistry registry;
  std::unique_ptr<MainWindow> window;
  MdiChild* child = nullptr;

  explicit PanelWindow(const std::vector<uint8_t>& bytes) {
    App();
    folder = std::filesystem::path(BYTELOOM_BINARY_DIR) / "tests-ui-panels" /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    state.LoadState((folder / "state").string());
    window = std::make_unique<MainWindow>(state, registry);
    window->question_hook = [](const QString&, QMessageBox::StandardButtons) {
      return QMessageBox::No;
    };
    window->message_hook = [](const QString&) {};
    window->resize(1000, 700);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto path = folder / "data.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    child = window->OpenPath(QString::fromStdString(path.string()));
    EXPECT_NE(child, nullptr);
    if (child) child->grid()->setFocus();
    QApplication::processEvents();
  }
  ~PanelWindow() { window.reset(); }
  void Run(uint16_t command) { window->RunCommand(MakeCommandCode(command)); }
};

TEST(SidePanels, TheInspectorFollowsTheCaretAndEditsAsOneUndoStep) {
  PanelWindow w({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11});
  ASSERT_TRUE(w.child);
  SidePanels& panels = w.window->side_panels();
  EXPECT_FALSE(panels.inspector()->isVisible());
  w.Run(kCmdInspectorPanel);
  EXPECT_TRUE(panels.inspector()->isVisible());
  EXPECT_EQ(panels.inspector()->RowValue(tools::kContentRow), "12 34 56 78 9A BC DE F0 11");
  QTest::keyClick(w.child->grid(), Qt::Key_Right);  // one nibble at a time in the hex column
  QTest::keyClick(w.child->grid(), Qt::Key_Right);
  QApplication::processEvents();
  EXPECT_EQ(panels.inspector()->RowValue(tools::kOffsetRow), "1");
  EXPECT_EQ(panels.inspector()->RowValue(tools::kUint8), "52");
  // Selecting a row marks its bytes; an edit is one overwrite and one undo.
  panels.inspector()->SelectRow(tools::kUint32);
  panels.inspector()->CommitRow(tools::kUint16, "-1");
  std::vector<uint8_t> got(3);
  w.child->document().Read(0, got.data(), nullptr, 3);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x12, 0xFF, 0xFF}));
  EXPECT_EQ(panels.inspector()->RowValue(tools::kUint16), "65,535");
  w.Run(kCmdUndo);
  w.child->document().Read(0, got.data(), nullptr, 3);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x12, 0x34, 0x56}));
  EXPECT_FALSE(w.child->CanUndo());
  EXPECT_EQ(panels.inspector()->RowValue(tools::kUint16), "22,068");
  // File information names the document and counts the edits.
  w.Run(kCmdFileInfoPanel);
  EXPECT_EQ(panels.file_info()->Value("lbl_info_Size"), "9");
  EXPECT_EQ(panels.file_info()->Value("lbl_info_Edits"), "0");
  EXPECT_TRUE(panels.file_info()->Value("lbl_info_Path").endsWith("data.bin"));
  // Closing the window leaves the inspector with nothing.
  w.Run(kCmdCloseAll);
  QApplication::processEvents();
  EXPECT_EQ(panels.inspector()->RowValue(tools::kContentRow), "");
}

TEST(SidePanels, PanelCommandsToggleTheirPanelsAndToolButtonsFollowTheMenu) {
  PanelWindow w({1, 2, 3});
  SidePanels& panels = w.window->side_panels();
  for (uint16_t command :
       {kCmdTypeConverter, kCmdCalculator, kCmdExplorerPanel, kCmdFileToolsPanel}) {
    EXPECT_FALSE(panels.IsShown(command)) << command;
    w.Run(command);
    EXPECT_TRUE(panels.IsShown(command)) << command;
    w.Run(command);
    EXPECT_FALSE(panels.IsShown(command)) << command;
  }
  QToolButton* converter = panels.file_tools()->button(kCmdTypeConverter);
  ASSERT_TRUE(converter);
  converter->click();
  EXPECT_TRUE(panels.IsShown(kCmdTypeConverter));
}

TEST(SidePanels, ExplorerFavouritesAreKeptAndFilesOpenThroughTheWindow) {
  PanelWindow w({1, 2, 3});
  ExplorerPanel* explorer = w.window->side_panels().explorer();
  explorer->AddFavourite(QString::fromStdString(w.folder.string()));
  EXPECT_EQ(explorer->Favourites(), QStringList{QString::fromStdString(w.folder.string())});
  EXPECT_EQ(w.state.lists.GetList(kFavouriteFoldersList, 0).size(), 1u);
  const auto other = w.folder / "other.bin";
  std::ofstream(other, std::ios::binary) << "abc";
  explorer->ShowFolder(QString::fromStdString(w.folder.string()));
  QModelIndex index = explorer->model()->index(QString::fromStdString(other.string()));
  ASSERT_TRUE(index.isValid());
  explorer->OpenIndex(index);
  EXPECT_EQ(w.window->Children().size(), 2);
  explorer->RemoveFavourite(QString::fromStdString(w.folder.string()));
  EXPECT_TRUE(explorer->Favourites().isEmpty());
}

// A parser script in the state folder's scripts that claims files starting
// with "TRI": the file opens parsed, with the structure view beside the hex
// view.
void WriteTriScript(const std::string& body) {
  const auto folder = std::filesystem::path(AppStateFolder()) / "scripts" / "test";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "tri.ds") << "@type { return ReadString(0, 3) == \"TRI\"; }\n" << body;
}

std::vector<uint8_t> TriFile() {
  std::vector<uint8_t> b = {'T', 'R', 'I', 2, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  return b;
}

TEST(StructureView, AFileOpensParsedAndTheViewsFollowEachOther) {
  WriteTriScript(
      "root: le tri {\n  hex 3 magic;\n  byte count;\n"
      "  struct[2] pair { ushort a; ushort b; }\n}\n");
  PanelWindow w(TriFile());
  ASSERT_TRUE(w.child);
  ASSERT_TRUE(w.child->HasStructure()) << w.window->tools().output().PlainText().toStdString();
  EXPECT_EQ(w.child->view_layout(), kCmdViewBoth);
  StructureView* view = w.child->structure();
  StructureModel* m = view->structure_model();
  const QModelIndex root = m->RootIndex();
  ASSERT_EQ(m->rowCount(root), 3);
  EXPECT_EQ(m->index(0, StructureModel::kName, root).data().toString(), "magic [0]");
  EXPECT_EQ(m->index(0, StructureModel::kContent, root).data().toString(), "54 52 49");
  EXPECT_EQ(m->index(1, StructureModel::kValue, root).data().toString(), "2");
  const QModelIndex pairs = m->index(2, 0, root);
  ASSERT_EQ(m->rowCount(pairs), 2);
  const QModelIndex second = m->index(1, 0, pairs);
  const QModelIndex b = m->index(1, 0, second);
  EXPECT_EQ(m->index(1, StructureModel::kValue, second).data().toString(), "32880");  // 0x8070
  // Relative offsets: the first field of the second pair is at 0; absolute 8.
  EXPECT_EQ(m->index(0, StructureModel::kOffset, second).data().toString(), "0");
  view->ApplyDisplayArgument(2);
  EXPECT_EQ(m->index(0, StructureModel::kOffset, second).data().toString(), "8");
  view->ApplyDisplayArgument(4);
  EXPECT_EQ(m->index(1, StructureModel::kOffset, second).data().toString(), "0xA");
  // Selecting a node selects its bytes; go to source does the same.
  view->setCurrentIndex(b);
  EXPECT_EQ(w.child->grid()->model().selected_first_byte(), 10u);
  EXPECT_EQ(w.child->grid()->model().selected_end_byte(), 12u);
  // Moving the caret selects the innermost node that covers it.
  w.child->grid()->model().SetCaret(5 * 8);
  QApplication::processEvents();
  const QModelIndex at5 = view->currentIndex();
  EXPECT_EQ(m->parent(at5), m->index(0, 0, pairs));
  EXPECT_EQ(at5.row(), 0);
  // A new window starts with the last choice; layouts switch.
  EXPECT_TRUE(w.window->StructureOptionsForNewViews().absolute_offsets);
  EXPECT_TRUE(w.window->StructureOptionsForNewViews().hex_offsets);
  w.Run(kCmdViewStructureOnly);
  EXPECT_FALSE(w.child->grid()->isVisible());
  w.Run(kCmdViewHexOnly);
  EXPECT_FALSE(view->isVisible());
}

TEST(StructureView, AScriptErrorStillOpensTheFileAndReportsIt) {
  WriteTriScript("root: le tri {\n  hex 3 magic;\n  byte count = ;\n}\n");
  PanelWindow w(TriFile());
  ASSERT_TRUE(w.child);
  EXPECT_FALSE(w.child->HasStructure());
  EXPECT_EQ(w.child->document().GetSize(), 12u);
  const QString out = w.window->tools().output().PlainText();
  EXPECT_TRUE(out.contains("tri.ds, line 4")) << out.toStdString();
  EXPECT_TRUE(w.window->tools().output().isVisible());
}

// The preferences dialog's choice is stored and reaches every open structure
// view at once and the views of windows opened later.
TEST(StructureView, PreferencesApplyToEveryViewAndAreStored) {
  WriteTriScript("root: le tri {\n  hex 3 magic;\n  byte count;\n}\n");
  PanelWindow w(TriFile());
  ASSERT_TRUE(w.child && w.child->HasStructure());
  StructureLook look = StructureLook::Load(w.state.records);
  look.font = QFont(QStringLiteral("DejaVu Serif"), 14);
  look.font.setItalic(true);
  look.back = QColor(0x10, 0x20, 0x30);
  look.alternate = QColor(0x40, 0x50, 0x60);
  look.selection = QColor(0xF0, 0xE0, 0x10);
  look.text = QColor(0xFE, 0xFD, 0xFC);
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<StructurePrefsDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    shown = true;
    dialog->SetLook(look);
    dialog->accept();
  });
  // Reached from the hex page of Tools > Preferences as well.
  PreferencesDialog prefs(w.window.get());
  auto* button =
      prefs.hex()->findChild<QPushButton*>(QStringLiteral("mitem_Structure_Preferences"));
  ASSERT_NE(button, nullptr);
  button->click();
  ASSERT_TRUE(shown);
  const auto check = [&](StructureView* view) {
    EXPECT_EQ(view->palette().color(QPalette::Base), look.back);
    EXPECT_EQ(view->palette().color(QPalette::AlternateBase), look.alternate);
    EXPECT_EQ(view->palette().color(QPalette::Highlight), look.selection);
    EXPECT_EQ(view->palette().color(QPalette::Text), look.text);
    // A light selection gets dark text.
    EXPECT_EQ(view->palette().color(QPalette::HighlightedText), QColor(Qt::black));
    EXPECT_EQ(view->font().family(), look.font.family());
    EXPECT_EQ(view->font().pointSize(), 14);
    EXPECT_TRUE(view->font().italic());
  };
  check(w.child->structure());
  // The records hold the choice: a store read back from the state file
  // gives the same look, and a window opened now shows it.
  EXPECT_EQ(GetStructureColors(w.state.records)->back, 0x302010u);
  const StructureLook reloaded = StructureLook::Load(w.state.records);
  EXPECT_EQ(reloaded.font.family(), look.font.family());
  EXPECT_EQ(reloaded.selection, look.selection);
  const auto other = w.folder / "other.bin";
  const std::vector<uint8_t> bytes = TriFile();
  std::ofstream(other, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  MdiChild* second = w.window->OpenPath(QString::fromStdString(other.string()));
  ASSERT_TRUE(second && second->HasStructure());
  check(second->structure());
  // Cancelling changes nothing.
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<StructurePrefsDialog*>(QApplication::activeModalWidget())) {
      StructureLook other_look = dialog->look();
      other_look.back = Qt::red;
      dialog->SetLook(other_look);
      dialog->reject();
    }
  });
  RunStructurePrefsDialog(w.state.records, w.window.get());
  check(w.child->structure());
}

QImage IconImage(const QModelIndex& index) {
  return index.data(Qt::DecorationRole)
      .value<QIcon>()
      .pixmap(NodeIcons::kCell)
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

void WriteStrip(const std::filesystem::path& path, std::initializer_list<QRgb> cells) {
  QImage strip(NodeIcons::kCell * static_cast<int>(cells.size()), NodeIcons::kCell,
               QImage::Format_RGB32);
  int x = 0;
  for (QRgb c : cells) {
    for (int y = 0; y < NodeIcons::kCell; ++y) {
      for (int i = 0; i < NodeIcons::kCell; ++i) strip.setPixel(x + i, y, c);
    }
    x += NodeIcons::kCell;
  }
  strip.setPixel(0, 0, qRgb(255, 0, 255));  // the transparent colour
  ASSERT_TRUE(strip.save(QString::fromStdString(path.string()), "BMP"));
}

// A node's icon number picks a cell of the image strips (NodeImage.bmp, then
// CustomImage.bmp), else a drawn icon; 0 and unknown numbers keep the type icon.
TEST(StructureView, TheIconAttributeSelectsStripCellsOrDrawnIcons) {
  WriteTriScript(
      "root: le tri {\n  hex 3 magic;\n  byte count [icon = 2];\n"
      "  byte extra [icon = 99];\n  ushort word [icon = 3];\n}\n");
  PanelWindow w(TriFile());
  ASSERT_TRUE(w.child && w.child->HasStructure());
  StructureModel* m = w.child->structure()->structure_model();
  const QModelIndex root = m->RootIndex();
  ASSERT_EQ(m->rowCount(root), 4);
  const auto row = [&](int r) { return m->index(r, StructureModel::kName, root); };
  // Without strips: the drawn set (icon 2 is a green circle).
  const NodeIcons drawn = NodeIcons::FromFolder(w.folder.string());
  EXPECT_FALSE(drawn.from_files());
  m->SetNodeIcons(drawn);
  EXPECT_EQ(IconImage(row(1)).pixel(8, 8), qRgb(0x30, 0xA0, 0x40));
  EXPECT_EQ(IconImage(row(2)), IconImage(row(0)));  // past the set: the type icon
  EXPECT_NE(IconImage(row(1)), IconImage(row(0)));
  // With strips: two cells of NodeImage.bmp, then one of CustomImage.bmp.
  WriteStrip(w.folder / "NodeImage.bmp", {qRgb(200, 0, 0), qRgb(0, 0, 200)});
  WriteStrip(w.folder / "CustomImage.bmp", {qRgb(0, 180, 0)});
  const NodeIcons strips = NodeIcons::FromFolder(w.folder.string());
  EXPECT_TRUE(strips.from_files());
  EXPECT_EQ(strips.count(), 3u);
  m->SetNodeIcons(strips);
  const QImage second = IconImage(row(1));
  EXPECT_EQ(second.pixel(8, 8), qRgb(0, 0, 200));
  EXPECT_EQ(qAlpha(second.pixel(0, 0)), 255);
  const QImage first = strips.Icon(1).pixmap(NodeIcons::kCell).toImage();
  EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);  // the magenta pixel
  EXPECT_EQ(first.pixel(8, 8), qRgb(200, 0, 0));
  EXPECT_EQ(IconImage(row(3)).pixel(8, 8), qRgb(0, 180, 0));
  EXPECT_EQ(IconImage(row(2)), IconImage(row(0)));
  // A file that is no image adds no cells.
  std::ofstream(w.folder / "CustomImage.bmp") << "not an image";
  EXPECT_EQ(NodeIcons::FromFolder(w.folder.string()).count(), 2u);
}

// Another program rewrote the parsed file: Save offers to reload it.  A
// modified document asks once more; the reload keeps the window, parses the
// new content again and puts the caret where it still fits.
TEST(StructureView, AFileChangedOutsideReloadsInTheSameWindow) {
  WriteTriScript(
      "root: le tri {\n  hex 3 magic;\n  byte count;\n"
      "  struct[count] pair { ushort a; ushort b; }\n}\n");
  PanelWindow w(TriFile());
  ASSERT_TRUE(w.child && w.child->HasStructure());
  MdiChild* child = w.child;
  const auto path = w.folder / "data.bin";
  child->grid()->model().SetCaret(10 * 8);
  ASSERT_TRUE(child->OverwriteAt(4, {0xAA}));
  const std::vector<uint8_t> theirs = {'T', 'R', 'I', 1, 0x11, 0x22, 0x33, 0x44};
  {
    // The other writer replaces the file by a shorter one (a new inode).
    std::ofstream(w.folder / "data.new", std::ios::binary)
        .write(reinterpret_cast<const char*>(theirs.data()), static_cast<long>(theirs.size()));
  }
  std::filesystem::rename(w.folder / "data.new", path);
  std::deque<QMessageBox::StandardButton> answers;
  QStringList questions;
  w.window->question_hook = [&](const QString& text, QMessageBox::StandardButtons buttons) {
    questions << text;
    EXPECT_TRUE(questions.size() % 2 == 0 || buttons.testFlag(QMessageBox::Discard));
    QMessageBox::StandardButton b = answers.empty() ? QMessageBox::Cancel : answers.front();
    if (!answers.empty()) answers.pop_front();
    return b;
  };
  auto content = [&] {
    std::vector<uint8_t> bytes(child->document().GetSize());
    ReadBytes(child->document(), 0, bytes.data(), bytes.size());
    return bytes;
  };
  auto on_disk = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  // Reload, then keep the edits after all: nothing changes anywhere.
  answers = {QMessageBox::Discard, QMessageBox::No};
  w.Run(kCmdSave);
  ASSERT_EQ(questions.size(), 2);
  EXPECT_TRUE(questions[1].contains("data.bin"));
  EXPECT_EQ(on_disk(), theirs);
  EXPECT_TRUE(child->modified());
  EXPECT_EQ(content()[4], 0xAA);
  // Reload and drop them.
  answers = {QMessageBox::Discard, QMessageBox::Yes};
  w.Run(kCmdSave);
  EXPECT_EQ(questions.size(), 4);
  EXPECT_EQ(w.window->Children().size(), 1);
  EXPECT_EQ(w.window->ActiveChild(), child);
  EXPECT_EQ(on_disk(), theirs);
  EXPECT_EQ(content(), theirs);
  EXPECT_FALSE(child->modified());
  EXPECT_EQ(child->grid()->model().caret(), theirs.size() * 8);
  ASSERT_TRUE(child->HasStructure()) << w.window->tools().output().PlainText().toStdString();
  EXPECT_EQ(child->view_layout(), kCmdViewBoth);
  StructureModel* m = child->structure()->structure_model();
  const QModelIndex root = m->RootIndex();
  ASSERT_EQ(m->rowCount(root), 3);
  EXPECT_EQ(m->index(1, StructureModel::kValue, root).data().toString(), "1");
  EXPECT_EQ(m->rowCount(m->index(2, 0, root)), 1);
  // The reloaded document saves in place without another question.
  ASSERT_TRUE(child->OverwriteAt(5, {0x99}));
  w.Run(kCmdSave);
  EXPECT_EQ(questions.size(), 4);
  EXPECT_FALSE(child->modified());
  EXPECT_EQ(on_disk()[5], 0x99);
  EXPECT_EQ(on_disk().size(), theirs.size());
}

TEST(StructureModel, AHugeFixedArrayOpensAtOnceAndMakesRowsOnlyWhenShown) {
  WriteTriScript("root: le tri {\n  hex 3 magic;\n  byte[20000000] rest;\n}\n");
  std::vector<uint8_t> bytes = TriFile();
  bytes.resize(3 + 20000000, 0x5A);
  PanelWindow w(bytes);
  ASSERT_TRUE(w.child && w.child->HasStructure());
  StructureModel* m = w.child->structure()->structure_model();
  StructureView* view = w.child->structure();
  const QModelIndex rest = m->index(1, 0, m->RootIndex());
  // 2,000 ranges of 10,000 elements: no row has more children than that.
  ASSERT_EQ(m->rowCount(rest), 2000);
  const QModelIndex last_range = m->index(1999, StructureModel::kName, rest);
  EXPECT_EQ(last_range.data().toString(), "[19990000 ... 19999999]");
  ASSERT_EQ(m->rowCount(last_range), 10000);
  view->expand(rest);
  view->expand(last_range);
  view->scrollToBottom();
  QApplication::processEvents();
  EXPECT_LT(m->entry_count(), 100u);
  const QModelIndex last = m->index(9999, StructureModel::kName, last_range);
  EXPECT_EQ(last.data().toString(), "[19999999]");
  EXPECT_EQ(m->index(9999, StructureModel::kValue, last_range).data().toString(), "90");
  EXPECT_EQ(m->SpanOf(last).start_bits, (3 + 19999999ull) * 8);
  // The caret finds its element by arithmetic, through its range.
  const QModelIndex at = m->IndexAt(3 + 12345678);
  EXPECT_EQ(at.data().toString(), "[12345678]");
  EXPECT_EQ(m->parent(at).data().toString(), "[12340000 ... 12349999]");
  view->FollowCaret(3 + 12345678);
  EXPECT_EQ(view->currentIndex().row(), at.row());
}

TEST(HexPrinter, PagesOfAPdfFile) {
  App();
  std::vector<uint8_t> data(16 * 300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  HexPrintJob job;
  job.read = [&data](uint64_t position, uint8_t* out, uint32_t n) {
    std::copy_n(data.begin() + static_cast<long>(position), n, out);
    return n;
  };
  job.end = data.size();
  job.title = "data.bin";
  const QString path = QString::fromStdString(
      (std::filesystem::path(BYTELOOM_BINARY_DIR) / "tests-ui-panels" / "print.pdf").string());
  std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path());
  int pages = 0;
  {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&pdf);
    pages = PrintHex(job, painter, pdf);
  }
  EXPECT_GT(pages, 2);
  EXPECT_LT(pages, 20);
  // The file holds that many page objects.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray pdf = f.readAll();
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page/") +
                pdf.count("/Type /Page>"),
            pages);
}

}  // namespace
}  // namespace bl::ui
