// The main window and its document windows driven as a user drives them:
// Qt Test key and mouse events on real widgets over real files, with the
// questions of the window answered by hooks instead of modal boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "app/app_state.h"
#include "app/qt/qt_text.h"
#include "app/registry.h"
#include "app/text_table.h"
#include "base/cancel.h"
#include "base/error.h"
#include "bytestore/data_cursor.h"
#include "bytestore/edit_buffer.h"
#include "hexview/colors.h"
#include "hexview/qt/byte_grid.h"
#include "hexview/qt/clipboard_formats.h"
#include "tests/support/files.h"
#include "tests/support/qt_app.h"
#include "tests/ui/window_fixture.h"
#include "ui/bookmark_panel.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/preferences.h"

namespace bl::ui {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

QApplication* App() {
  return test::TestApp("main_window_test");
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  test::WriteFileBytes(path, bytes);
}

Bytes ReadFile(const fs::path& path) {
  return test::ReadFileBytes(path);
}

Bytes Content(Document& d) {
  Bytes bytes(d.GetSize());
  if (!bytes.empty()) ReadBytes(d, 0, bytes.data(), bytes.size());
  return bytes;
}

Bytes Counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

// A fixed-size storage in memory, as a disk is.
class FixedStorage : public Storage {
 public:
  explicit FixedStorage(Bytes bytes)
      : Storage(StorageKind::kDisk, "fixed", kFixedSize, 0), bytes_(std::move(bytes)) {
    set_current_size(bytes_.size());
  }
  void SetSize(uint64_t) override { Raise("The file's size is fixed."); }
  bool ReadRaw(uint64_t position, void* buffer, uint32_t count) override {
    if (position + count > bytes_.size()) return false;
    std::memcpy(buffer, bytes_.data() + position, count);
    return true;
  }
  bool WriteRaw(uint64_t position, const void* data, uint32_t count) override {
    if (position + count > bytes_.size()) return false;
    std::memcpy(bytes_.data() + position, data, count);
    return true;
  }
  void Append(const void*, uint32_t) override { Raise("The file's size is fixed."); }

 private:
  Bytes bytes_;
};

struct Window : test::WindowFixture {
  Window() : WindowFixture({"main_window_test", "tests-ui-window", 1000, 700}) {}
  fs::path File(const std::string& name, const Bytes& bytes) {
    fs::path p = folder / name;
    WriteFile(p, bytes);
    return p;
  }
  MdiChild* Open(const fs::path& p) {
    MdiChild* c = window->OpenPath(QString::fromStdString(p.string()));
    if (c) {
      c->grid()->setFocus();
      QApplication::processEvents();
    }
    return c;
  }
};

// ---------------------------------------------------------------------------
// Key sequences in a document window

struct Step {
  int key;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  QString text;  // typed characters instead of a key when not empty
};
Step K(int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
  return {key, m, {}};
}
Step T(const char* text) {
  return {0, Qt::NoModifier, QString::fromLatin1(text)};
}

struct KeyCase {
  const char* name;
  Bytes initial;
  std::vector<Step> steps;
  Bytes expected;
  uint64_t caret;      // bit position
  uint64_t sel_start;  // bit positions; equal when nothing is selected
  uint64_t sel_end;
};

void Press(QWidget* w, const Step& s) {
  if (!s.text.isEmpty()) {
    QTest::keyClicks(w, s.text);
  } else {
    QTest::keyClick(w, static_cast<Qt::Key>(s.key), s.mods);
  }
}

TEST(MainWindowKeys, SequencesEditTheDocument) {
  const Bytes b4 = {0x00, 0x01, 0x02, 0x03};
  const KeyCase cases[] = {
      {"overwrite a byte in the hex column", b4, {T("41")}, {0x41, 0x01, 0x02, 0x03}, 8, 8, 8},
      {"Insert toggles insert mode",
       b4,
       {K(Qt::Key_Insert), T("ff")},
       {0xFF, 0x00, 0x01, 0x02, 0x03},
       8,
       8,
       8},
      {"Delete removes the byte at the caret",
       b4,
       {K(Qt::Key_Delete)},
       {0x01, 0x02, 0x03},
       0,
       0,
       0},
      {"Backspace after two digits removes the byte before",
       b4,
       {K(Qt::Key_Right), K(Qt::Key_Right), K(Qt::Key_Backspace)},
       {0x01, 0x02, 0x03},
       0,
       0,
       0},
      {"Backspace inside a byte only beeps",
       b4,
       {K(Qt::Key_Right), K(Qt::Key_Backspace)},
       b4,
       4,
       4,
       4},
      {"Backspace takes back a typed digit", b4, {T("7"), K(Qt::Key_Backspace)}, b4, 0, 0, 0},
      // In the hex column Shift+Right selects by whole bytes: one press
      // selects one byte, two select two.
      {"Delete removes the selection",
       b4,
       {K(Qt::Key_Right, Qt::ShiftModifier), K(Qt::Key_Delete)},
       {0x01, 0x02, 0x03},
       0,
       0,
       0},
      {"Delete removes a two-byte selection",
       b4,
       {K(Qt::Key_Right, Qt::ShiftModifier), K(Qt::Key_Right, Qt::ShiftModifier),
        K(Qt::Key_Delete)},
       {0x02, 0x03},
       0,
       0,
       0},
      {"Backspace at the start beeps", b4, {K(Qt::Key_Backspace)}, b4, 0, 0, 0},
      {"Delete at the end beeps",
       b4,
       {K(Qt::Key_End, Qt::ControlModifier), K(Qt::Key_Delete)},
       b4,
       32,
       32,
       32},
      {"Ctrl+Z undoes typing, Ctrl+Y redoes it",
       b4,
       {T("99"), K(Qt::Key_Z, Qt::ControlModifier), K(Qt::Key_Y, Qt::ControlModifier)},
       {0x99, 0x01, 0x02, 0x03},
       8,
       0,
       8},  // redo selects what it restored
      {"Ctrl+A selects everything", b4, {K(Qt::Key_A, Qt::ControlModifier)}, b4, 32, 0, 32},
      {"Ctrl+A then Delete empties the document",
       b4,
       {K(Qt::Key_A, Qt::ControlModifier), K(Qt::Key_Delete)},
       {},
       0,
       0,
       0},
      {"Shift+Delete cuts, Shift+Insert pastes over the caret",
       b4,
       {K(Qt::Key_Right, Qt::ShiftModifier), K(Qt::Key_Delete, Qt::ShiftModifier),
        K(Qt::Key_Insert, Qt::ShiftModifier)},
       {0x00, 0x02, 0x03},
       8,
       8,
       8},
      {"Ctrl+C and Ctrl+V at the end append",
       b4,
       {K(Qt::Key_Right, Qt::ShiftModifier), K(Qt::Key_C, Qt::ControlModifier),
        K(Qt::Key_End, Qt::ControlModifier), K(Qt::Key_V, Qt::ControlModifier)},
       {0x00, 0x01, 0x02, 0x03, 0x00},
       40,
       40,
       40},
      {"pasting in insert mode inserts",
       b4,
       {K(Qt::Key_Right, Qt::ShiftModifier), K(Qt::Key_Right, Qt::ShiftModifier),
        K(Qt::Key_Insert, Qt::ControlModifier), K(Qt::Key_Right, Qt::ControlModifier),
        K(Qt::Key_Insert), K(Qt::Key_V, Qt::ControlModifier)},
       {0x00, 0x01, 0x00, 0x01, 0x02, 0x03},
       32,
       32,
       32},
      {"a paste replaces the selection",
       b4,
       {K(Qt::Key_Right, Qt::ShiftModifier), K(Qt::Key_C, Qt::ControlModifier),
        K(Qt::Key_Right, Qt::ControlModifier), K(Qt::Key_Right, Qt::ShiftModifier),
        K(Qt::Key_Right, Qt::ShiftModifier), K(Qt::Key_V, Qt::ControlModifier)},
       {0x00, 0x00, 0x03},
       16,
       16,
       16},
      {"Enter ends the typing run: one undo takes back one run",
       b4,
       {T("11"), K(Qt::Key_Return), T("22"), K(Qt::Key_Z, Qt::ControlModifier)},
       {0x11, 0x01, 0x02, 0x03},
       8,
       8,
       8},
      {"typing in the character column",
       b4,
       {K(Qt::Key_Tab), T("AB")},
       {0x41, 0x42, 0x02, 0x03},
       16,
       16,
       16},
      {"Shift+Tab types a tab in the character column",
       b4,
       {K(Qt::Key_Tab), K(Qt::Key_Tab, Qt::ShiftModifier)},
       {0x09, 0x01, 0x02, 0x03},
       8,
       8,
       8},
  };
  Window w;
  int n = 0;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MdiChild* child = w.Open(w.File("keys" + std::to_string(n++) + ".bin", c.initial));
    ASSERT_NE(child, nullptr);
    for (const Step& s : c.steps) Press(child->grid(), s);
    const hexview::HexViewModel& m = child->grid()->model();
    EXPECT_EQ(Content(child->document()), c.expected);
    EXPECT_EQ(m.caret(), c.caret);
    EXPECT_EQ(m.selection_start(), c.sel_start);
    EXPECT_EQ(m.selection_end(), c.sel_end);
    w.answers = {QMessageBox::No};
    w.window->RunCommand(MakeCommandCode(kCmdClose));
    QApplication::processEvents();
  }
  EXPECT_TRUE(w.window->Children().isEmpty());
}

TEST(MainWindowKeys, StatusBarShowsOffsetSelectionAndMode) {
  Window w;
  MdiChild* child = w.Open(w.File("status.bin", Counting(64)));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(w.window->StatusModeText(), QString("OVR"));
  EXPECT_TRUE(w.window->StatusOffsetText().contains("00000000"));
  QTest::keyClick(child->grid(), Qt::Key_Down);
  for (int i = 0; i < 2; ++i) QTest::keyClick(child->grid(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_TRUE(w.window->StatusOffsetText().contains("00000022"))
      << w.window->StatusOffsetText().toStdString();
  EXPECT_TRUE(w.window->StatusSelectionText().contains("00000020 - 00000021 (2)"))
      << w.window->StatusSelectionText().toStdString();
  QTest::keyClick(child->grid(), Qt::Key_Insert);
  EXPECT_EQ(w.window->StatusModeText(), QString("INS"));
  // The value at the caret and the decimal offset.
  EXPECT_TRUE(w.window->StatusOffsetText().contains("(34)"))
      << w.window->StatusOffsetText().toStdString();
  EXPECT_EQ(w.window->StatusValueText(), QtTextOf("lbl_Value") + ": 22 (34)");
  QTest::keyClick(child->grid(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(w.window->StatusValueText(), QString());  // past the last byte
  // Marks: a selection waiting for its end, a read-only document.
  EXPECT_EQ(w.window->StatusMarksText(), QString());
  w.window->RunCommand(MakeCommandCode(kCmdBeginEndSelect));
  EXPECT_EQ(w.window->StatusMarksText(), QtTextOf("sts_Selection_Pending"));
  w.window->RunCommand(MakeCommandCode(kCmdBeginEndSelect));
  EXPECT_EQ(w.window->StatusMarksText(), QString());
}

// The centre of byte i of the hex column, in the view's viewport.
QPoint ByteCentre(ByteGrid* grid, uint64_t byte) {
  const hexview::HexViewModel& m = grid->model();
  const hexview::Geometry& g = m.geometry();
  int bpr = m.bytes_per_row();
  int row = static_cast<int>(byte / static_cast<uint64_t>(bpr) - m.first_row());
  int x = g.HexByteX(static_cast<int>(byte % static_cast<uint64_t>(bpr))) + g.cells.hex_cell / 2 -
          m.h_offset();
  int y = g.cells.rows_top() + row * g.cells.row_height + g.cells.row_height / 2;
  return {x, y};
}

TEST(MainWindowMouse, ClickSelectAndDragTheSelection) {
  Window w;
  MdiChild* child = w.Open(w.File("mouse.bin", Counting(64)));
  ASSERT_NE(child, nullptr);
  ByteGrid* grid = child->grid();
  QWidget* port = grid->viewport();
  const hexview::HexViewModel& m = grid->model();

  QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, ByteCentre(grid, 5));
  EXPECT_EQ(m.caret() / 8, 5u);
  EXPECT_FALSE(m.has_selection());
  QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, ByteCentre(grid, 8));
  EXPECT_EQ(m.selected_first_byte(), 5u);
  EXPECT_GE(m.selected_end_byte(), 8u);

  // Select bytes 2..3 by dragging, then drag them behind byte 10.
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, ByteCentre(grid, 2));
  QTest::mouseMove(port, ByteCentre(grid, 3));
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, ByteCentre(grid, 3));
  ASSERT_EQ(m.selected_first_byte(), 2u);
  ASSERT_EQ(m.selected_end_byte(), 4u);
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, ByteCentre(grid, 2));
  QTest::mouseMove(port, ByteCentre(grid, 6));
  QTest::mouseMove(port, ByteCentre(grid, 10));
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, ByteCentre(grid, 10));
  Bytes expected = Counting(64);
  expected.erase(expected.begin() + 2, expected.begin() + 4);
  expected.insert(expected.begin() + 8, {2, 3});
  EXPECT_EQ(Content(child->document()), expected);
  EXPECT_EQ(m.selected_first_byte(), 8u);
  EXPECT_EQ(m.selected_end_byte(), 10u);

  // With Ctrl the drop copies.
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, ByteCentre(grid, 8));
  QTest::mouseMove(port, ByteCentre(grid, 12));
  QTest::mouseMove(port, ByteCentre(grid, 20));
  QTest::mouseRelease(port, Qt::LeftButton, Qt::ControlModifier, ByteCentre(grid, 20));
  EXPECT_EQ(Content(child->document()).size(), 66u);
  EXPECT_EQ(Content(child->document())[20], 2);
}

// ---------------------------------------------------------------------------
// Titles and closing

TEST(MainWindowClose, ModifiedTitleAndQuestionBeforeClosing) {
  Window w;
  fs::path p = w.File("title.bin", Counting(16));
  MdiChild* child = w.Open(p);
  ASSERT_NE(child, nullptr);
  QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(child->parentWidget());
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->isWindowModified());
  EXPECT_TRUE(frame->windowTitle().startsWith("title.bin"));
  QTest::keyClicks(child->grid(), "ee");
  EXPECT_TRUE(frame->isWindowModified());
  EXPECT_TRUE(w.window->CommandAction(kCmdSave)->isEnabled());

  // Cancel keeps the window; No closes it without saving.
  w.answers = {QMessageBox::Cancel};
  w.window->RunCommand(MakeCommandCode(kCmdClose));
  QApplication::processEvents();
  ASSERT_EQ(w.window->Children().size(), 1);
  EXPECT_EQ(w.questions.size(), 1);
  EXPECT_TRUE(w.questions.back().contains("title.bin"));
  w.answers = {QMessageBox::No};
  w.window->RunCommand(MakeCommandCode(kCmdClose));
  QApplication::processEvents();
  EXPECT_TRUE(w.window->Children().isEmpty());
  EXPECT_EQ(ReadFile(p), Counting(16));

  // Yes saves before closing.
  child = w.Open(p);
  QTest::keyClicks(child->grid(), "ee");
  w.answers = {QMessageBox::Yes};
  w.window->RunCommand(MakeCommandCode(kCmdClose));
  QApplication::processEvents();
  EXPECT_TRUE(w.window->Children().isEmpty());
  Bytes expected = Counting(16);
  expected[0] = 0xEE;
  EXPECT_EQ(ReadFile(p), expected);
}

TEST(MainWindowClose, ExitAsksForEveryModifiedDocument) {
  Window w;
  MdiChild* a = w.Open(w.File("a.bin", Counting(8)));
  MdiChild* b = w.Open(w.File("b.bin", Counting(8)));
  w.Open(w.File("c.bin", Counting(8)));  // unmodified: no question
  QTest::keyClicks(a->grid(), "1");
  QTest::keyClicks(b->grid(), "2");
  // Cancel on the second stops the exit.
  w.answers = {QMessageBox::No, QMessageBox::Cancel};
  EXPECT_FALSE(w.window->close());
  EXPECT_EQ(w.questions.size(), 2);
  EXPECT_FALSE(w.window->Children().isEmpty());
  w.questions.clear();
  w.answers = {QMessageBox::No, QMessageBox::No};
  EXPECT_TRUE(w.window->close());
  EXPECT_LE(w.questions.size(), 2);
  EXPECT_TRUE(w.window->Children().isEmpty());
}

// ---------------------------------------------------------------------------
// Clipboard

TEST(MainWindowClipboard, FormatsOutAndBestFormatIn) {
  Window w;
  MdiChild* child = w.Open(w.File("clip.bin", Counting(40)));
  ASSERT_NE(child, nullptr);
  child->grid()->model().Select(0, 18 * 8);
  w.window->RunCommand(MakeCommandCode(kCmdCopy));
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  QByteArray binary = mime->data(kBinaryDataMime);
  EXPECT_EQ(Bytes(binary.begin(), binary.end()), Counting(18));
  std::string hex = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10 11\n";
  EXPECT_EQ(mime->data(kHexTextMime).toStdString(), hex);
  EXPECT_EQ(mime->text().toStdString(), hex);

  w.window->RunCommand(MakeCommandCode(kCmdCopyAsText));
  EXPECT_EQ(QApplication::clipboard()->text().size(), 18);

  // In: binary data first, then the hex text, then plain text.
  struct In {
    const char* name;
    std::function<void(QMimeData&)> fill;
    Bytes expected;
  };
  const In ins[] = {
      {"binary wins over text",
       [](QMimeData& m) {
         m.setData(kBinaryDataMime, QByteArray("\x01\x02", 2));
         m.setText("zz");
       },
       {0x01, 0x02}},
      {"hex text form",
       [](QMimeData& m) { m.setData(kHexTextMime, "AA bb\n0C\n"); },
       {0xAA, 0xBB, 0x0C}},
      {"plain text as its bytes", [](QMimeData& m) { m.setText("Hi"); }, {'H', 'i'}},
  };
  for (const In& in : ins) {
    SCOPED_TRACE(in.name);
    auto* m = new QMimeData;
    in.fill(*m);
    QApplication::clipboard()->setMimeData(m);
    child->grid()->model().SetCaret(0);
    w.window->RunCommand(MakeCommandCode(kCmdPaste));
    Bytes now = Content(child->document());
    EXPECT_EQ(Bytes(now.begin(), now.begin() + static_cast<long>(in.expected.size())), in.expected);
    EXPECT_EQ(now.size(), 40u);
  }
}

TEST(MainWindowClipboard, FixedSizeDocumentRefusesWhatItCannotTake) {
  Window w;
  DocumentRef d = CreateDocument(std::make_unique<FixedStorage>(Counting(8)));
  EnableEditing(*d);
  MdiChild* child = w.window->AddDocument(std::move(d), "fixed", "fixed");
  auto* m = new QMimeData;
  m->setData(kBinaryDataMime, QByteArray(4, '\x7f'));
  QApplication::clipboard()->setMimeData(m);
  // Overwriting inside the document is fine; past its end it is refused whole.
  child->grid()->model().SetCaret(2 * 8);
  w.window->RunCommand(MakeCommandCode(kCmdPaste));
  Bytes expected = {0, 1, 0x7f, 0x7f, 0x7f, 0x7f, 6, 7};
  EXPECT_EQ(Content(child->document()), expected);
  child->grid()->model().SetCaret(6 * 8);
  w.window->RunCommand(MakeCommandCode(kCmdPaste));
  EXPECT_EQ(Content(child->document()), expected);
  ASSERT_FALSE(w.messages.isEmpty());
  EXPECT_EQ(w.messages.back(), QString("The file's size is fixed."));
  // Insert mode: refused too.
  child->grid()->model().SetInsertMode(true);
  child->grid()->model().SetCaret(0);
  w.window->RunCommand(MakeCommandCode(kCmdPaste));
  EXPECT_EQ(Content(child->document()), expected);
}

TEST(MainWindowClipboard, DraggedSelectionMovesOrCopies) {
  Window w;
  MdiChild* child = w.Open(w.File("drag.bin", Counting(8)));
  child->SelectionDropped(0, 2, 6, false);  // move 00 01 after 05
  EXPECT_EQ(Content(child->document()), (Bytes{2, 3, 4, 5, 0, 1, 6, 7}));
  EXPECT_EQ(child->grid()->model().selection_start(), 4u * 8);
  EXPECT_EQ(child->grid()->model().selection_end(), 6u * 8);
  child->SelectionDropped(6, 8, 0, true);  // copy 06 07 to the front
  EXPECT_EQ(Content(child->document()), (Bytes{6, 7, 2, 3, 4, 5, 0, 1, 6, 7}));
  child->SelectionDropped(0, 2, 1, false);  // onto itself: nothing
  EXPECT_EQ(Content(child->document()).size(), 10u);
  // One undo step per drop.
  w.window->RunCommand(MakeCommandCode(kCmdUndo));
  EXPECT_EQ(Content(child->document()), (Bytes{2, 3, 4, 5, 0, 1, 6, 7}));
}

// A storage whose second page cannot be read (a bad sector).
class BadPageStorage : public FixedStorage {
 public:
  using FixedStorage::FixedStorage;
  bool ReadRaw(uint64_t position, void* buffer, uint32_t count) override {
    if (position + count > 4096 && position < 8192) return false;
    return FixedStorage::ReadRaw(position, buffer, count);
  }
};

TEST(MainWindowBadInput, UnreadablePageDrawsPlaceholders) {
  Window w;
  DocumentRef d = CreateDocument(std::make_unique<BadPageStorage>(Counting(12288)));
  MdiChild* child = w.window->AddDocument(std::move(d), "bad", "bad");
  hexview::HexViewModel& m = child->grid()->model();
  const uint64_t row = 4096 / static_cast<uint64_t>(m.bytes_per_row());
  m.ScrollToRow(row);
  QImage image = child->grid()->viewport()->grab().toImage();  // paints the bad rows
  EXPECT_FALSE(image.isNull());
  std::u16string text = m.RowText(row);
  EXPECT_NE(text.find(u"--"), std::u16string::npos);
  EXPECT_EQ(m.RowText(0).find(u"--"), std::u16string::npos);
  // Moving through the bad page and copying from it never crashes; the copy
  // reports the read error.
  for (int i = 0; i < 40; ++i) QTest::keyClick(child->grid(), Qt::Key_PageDown);
  m.Select(4000 * 8, 4200 * 8);
  w.window->RunCommand(MakeCommandCode(kCmdCopy));
  EXPECT_FALSE(w.messages.isEmpty());
}

// ---------------------------------------------------------------------------
// Saving through the File commands

TEST(MainWindowFiles, SaveSaveAsSaveACopyAndNew) {
  Window w;
  fs::path p = w.File("save.bin", Counting(32));
  MdiChild* child = w.Open(p);
  ASSERT_NE(child, nullptr);
  QTest::keyClicks(child->grid(), "ab");
  w.window->RunCommand(MakeCommandCode(kCmdSave));
  Bytes expected = Counting(32);
  expected[0] = 0xAB;
  EXPECT_EQ(ReadFile(p), expected);
  EXPECT_FALSE(child->modified());
  EXPECT_FALSE(w.window->CommandAction(kCmdSave)->isEnabled());

  // Save a copy: the document stays on its file.
  QTest::keyClicks(child->grid(), "cd");
  fs::path copy = w.folder / "copy.bin";
  w.files = {{QString::fromStdString(copy.string())}};
  w.window->RunCommand(MakeCommandCode(kCmdSaveACopy));
  expected[1] = 0xCD;
  EXPECT_EQ(ReadFile(copy), expected);
  EXPECT_EQ(child->path(), p.string());
  EXPECT_TRUE(child->modified());

  // Save as: the document moves to the new file.
  fs::path other = w.folder / "other.bin";
  w.files = {{QString::fromStdString(other.string())}};
  w.window->RunCommand(MakeCommandCode(kCmdSaveAs));
  EXPECT_EQ(ReadFile(other), expected);
  EXPECT_EQ(child->path(), other.string());
  EXPECT_FALSE(child->modified());
  EXPECT_TRUE(child->parentWidget()->windowTitle().startsWith("other.bin"));
  // Undo survives the save.
  w.window->RunCommand(MakeCommandCode(kCmdUndo));
  EXPECT_TRUE(child->modified());

  // A new document asks for its name on the first save.
  MdiChild* fresh = w.window->NewDocument();
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->untitled());
  QTest::keyClicks(fresh->grid(), "0102");
  fs::path named = w.folder / "new.bin";
  w.files = {{QString::fromStdString(named.string())}};
  w.window->RunCommand(MakeCommandCode(kCmdSave));
  EXPECT_EQ(ReadFile(named), (Bytes{0x01, 0x02}));
  EXPECT_FALSE(fresh->untitled());

  // Save all writes every modified document.
  QTest::keyClicks(fresh->grid(), "ff");
  w.window->RunCommand(MakeCommandCode(kCmdSaveAll));
  EXPECT_FALSE(fresh->modified());
  EXPECT_FALSE(child->modified());

  // The recent files list holds what was opened and saved.
  EXPECT_GE(w.state.lists.GetList(kRecentFilesList, 0).size(), 2u);
}

TEST(MainWindowFiles, SaveSelectionAndOpenTwiceActivates) {
  Window w;
  fs::path p = w.File("sel.bin", Counting(100));
  MdiChild* child = w.Open(p);
  child->grid()->model().Select(10 * 8, 20 * 8);
  fs::path out = w.folder / "part.bin";
  w.files = {{QString::fromStdString(out.string())}};
  w.window->RunCommand(MakeCommandCode(kCmdSaveSelectionToFile));
  Bytes part = ReadFile(out);
  const Bytes all = Counting(100);
  EXPECT_EQ(part, Bytes(all.begin() + 10, all.begin() + 20));
  EXPECT_EQ(w.Open(p), child);
  EXPECT_EQ(w.window->Children().size(), 1);
  // A missing file reports the store's message and opens nothing.
  EXPECT_EQ(w.Open(w.folder / "missing.bin"), nullptr);
  EXPECT_FALSE(w.messages.isEmpty());
}

TEST(MainWindowFiles, VanishedFileKeepsTheEditsForSaveAs) {
  Window w;
  fs::path p = w.File("vanish.bin", Counting(64));
  MdiChild* child = w.Open(p);
  QTest::keyClicks(child->grid(), "77");
  fs::remove(p);
  // Save tells that the file is gone and asks for a new place.
  fs::path elsewhere = w.folder / "rescued.bin";
  w.files = {{QString::fromStdString(elsewhere.string())}};
  w.window->RunCommand(MakeCommandCode(kCmdSave));
  ASSERT_FALSE(w.messages.isEmpty());
  EXPECT_TRUE(w.messages.back().contains("vanish.bin"));
  Bytes expected = Counting(64);
  expected[0] = 0x77;
  EXPECT_EQ(ReadFile(elsewhere), expected);
  EXPECT_EQ(child->path(), elsewhere.string());
  EXPECT_FALSE(child->modified());
  // A cancelled dialog keeps the edits.
  child->grid()->model().SetCaret(0);
  QTest::keyClicks(child->grid(), "88");
  fs::remove(elsewhere);
  w.window->RunCommand(MakeCommandCode(kCmdSave));
  EXPECT_TRUE(child->modified());
  EXPECT_EQ(Content(child->document())[0], 0x88);
}

// Another program changed the file: Save asks, and writes only when told to
// overwrite; No saves under another name; Cancel keeps the edits.
TEST(MainWindowFiles, ChangedOutsideAsksBeforeOverwriting) {
  Window w;
  fs::path p = w.File("shared.bin", Counting(64));
  MdiChild* child = w.Open(p);
  QTest::keyClicks(child->grid(), "77");
  const Bytes theirs = Counting(70);
  WriteFile(p, theirs);
  w.answers = {QMessageBox::Cancel};
  w.window->RunCommand(MakeCommandCode(kCmdSave));
  ASSERT_EQ(w.questions.size(), 1);
  EXPECT_TRUE(w.questions.back().contains("shared.bin"));
  EXPECT_EQ(ReadFile(p), theirs);
  EXPECT_TRUE(child->modified());
  // Save As keeps both.
  fs::path mine = w.folder / "mine.bin";
  w.answers = {QMessageBox::No};
  w.files = {{QString::fromStdString(mine.string())}};
  w.window->RunCommand(MakeCommandCode(kCmdSave));
  EXPECT_EQ(ReadFile(p), theirs);
  EXPECT_EQ(ReadFile(mine)[0], 0x77);
  EXPECT_EQ(child->path(), mine.string());
  EXPECT_FALSE(child->modified());
  // Overwrite.
  QTest::keyClicks(child->grid(), "88");
  WriteFile(mine, Counting(10));
  w.answers = {QMessageBox::Yes};
  w.window->RunCommand(MakeCommandCode(kCmdSave));
  EXPECT_EQ(w.questions.size(), 3);
  EXPECT_FALSE(child->modified());
  EXPECT_EQ(ReadFile(mine), Content(child->document()));
}

// ---------------------------------------------------------------------------
// Long operations

TEST(MainWindowWorker, ProgressDialogAfterTheDelayAndCancel) {
  Window w;
  // A job that ends quickly shows no dialog.
  bool ran = false;
  std::string message;
  EXPECT_TRUE(w.window->RunLong([&] { ran = true; }, nullptr, &message));
  EXPECT_TRUE(ran);
  EXPECT_EQ(w.window->findChild<QProgressDialog*>(), nullptr);

  // A long one shows "title_worker_progress" after 800 ms; Cancel sets the
  // process-wide cancel request, which the job sees.
  QString title;
  QTimer::singleShot(1100, w.window.get(), [&] {
    auto* dialog = w.window->findChild<QProgressDialog*>();
    if (!dialog) return;
    title = dialog->windowTitle();
    if (auto* button = dialog->findChild<QPushButton*>()) button->click();
  });
  auto start = std::chrono::steady_clock::now();
  bool ok = w.window->RunLong(
      [] {
        for (int i = 0; i < 1000; ++i) {
          if (CancelRequest().IsSet()) Raise("Cancelled by user.");
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      },
      nullptr, &message);
  EXPECT_FALSE(ok);
  EXPECT_EQ(message, "Cancelled by user.");
  EXPECT_EQ(title, QtTextOf("title_worker_progress"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  CancelRequest().Clear();

  // While a job runs, commands (a shortcut pressed meanwhile) do nothing.
  MdiChild* child = w.Open(w.File("busy.bin", Counting(8)));
  int windows_during_job = -1;
  EXPECT_TRUE(w.window->RunLong(
      [&] {
        w.window->worker().RequestOnUiThread([&] {
          w.window->RunCommand(MakeCommandCode(kCmdNew));
          w.window->RunCommand(MakeCommandCode(kCmdSelectAll));
          windows_during_job = static_cast<int>(w.window->Children().size());
        });
      },
      nullptr, &message));
  EXPECT_EQ(windows_during_job, 1);
  EXPECT_FALSE(child->grid()->model().has_selection());
}

// ---------------------------------------------------------------------------
// Key preferences

TEST(MainWindowPreferences, KeyRulesThroughThePage) {
  Window w;
  PreferencesDialog dialog(w.window.get());
  KeyPrefPage* page = dialog.keys();
  const uint32_t save = MakeCommandCode(kCmdSave);
  page->SelectCommand(save);
  EXPECT_EQ(page->selected_command(), save);

  // A free key becomes the first key, stored at once, and the shortcut works.
  page->SetCapturedKey(Key(kKeyCtrl | kKeyShift, 'Q'));
  page->Assign();
  BindingTree::Keys keys = w.state.bindings.tree().Find(save);
  ASSERT_EQ(keys.count, 2);
  EXPECT_TRUE(SameKey(keys.keys[0], Key(kKeyCtrl | kKeyShift, 'Q')));
  EXPECT_TRUE(w.state.records.Find(KeyBindings::kChangesRecord, 0).has_value());
  EXPECT_TRUE(fs::exists(w.state.files().config));
  EXPECT_TRUE(
      w.window->CommandAction(kCmdSave)->shortcuts().contains(QKeySequence("Ctrl+Shift+Q")));

  // Rule 3: a key of the focused view is refused.
  page->SetCapturedKey(Key(kKeyCtrl, 'C'));
  page->Assign();
  EXPECT_EQ(w.messages.back(), QtTextOf("msg_key_No_Replace"));
  EXPECT_EQ(w.state.bindings.tree().Find(save).count, 2);

  // Rule 4: a key of another command asks; Cancel keeps, OK moves it.
  const uint32_t open = MakeCommandCode(kCmdOpenFile);
  page->SetCapturedKey(Key(kKeyCtrl, 'O'));
  EXPECT_FALSE(page->used_text().isEmpty());
  w.answers = {QMessageBox::Cancel};
  page->Assign();
  EXPECT_EQ(w.state.bindings.tree().Find(open).count, 1);
  w.answers = {QMessageBox::Ok};
  page->Assign();
  EXPECT_EQ(w.state.bindings.tree().Find(open).count, 0);
  EXPECT_EQ(w.state.bindings.tree().Find(save).count, 3);

  // Rule 1: a fifth key is refused.
  page->SetCapturedKey(Key(kKeyAlt, 'S'));
  page->Assign();
  EXPECT_EQ(w.state.bindings.tree().Find(save).count, 4);
  page->SetCapturedKey(Key(kKeyAlt, 'T'));
  page->Assign();
  EXPECT_EQ(w.messages.back(), QtTextOf("msg_key_max_prompt"));
  EXPECT_EQ(w.state.bindings.tree().Find(save).count, 4);

  // Remove a key, then reset (Cancel first).
  page->RemoveKey(0);
  EXPECT_EQ(w.state.bindings.tree().Find(save).count, 3);
  w.answers = {QMessageBox::Cancel};
  page->Reset();
  EXPECT_EQ(w.state.bindings.tree().Find(save).count, 3);
  w.answers = {QMessageBox::Ok};
  page->Reset();
  EXPECT_EQ(w.state.bindings.tree(), w.state.bindings.defaults());
  EXPECT_TRUE(w.window->CommandAction(kCmdOpenFile)->shortcuts().contains(QKeySequence("Ctrl+O")));
}

TEST(MainWindowPreferences, CaptureFieldAndButtons) {
  Window w;
  PreferencesDialog dialog(w.window.get());
  dialog.show();
  KeyPrefPage* page = dialog.keys();
  page->SelectCommand(MakeCommandCode(kCmdSaveAll));
  auto* capture = page->findChild<KeyCaptureEdit*>("KeyCapture");
  ASSERT_NE(capture, nullptr);
  // A lone modifier is no key; Ctrl+Alt+K is.
  QTest::keyClick(capture, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(capture->key(), 0u);
  QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(SameKey(capture->key(), Key(kKeyCtrl | kKeyAlt, 'K')));
  QPushButton* assign = nullptr;
  for (QPushButton* b : page->findChildren<QPushButton*>())
    if (b->text() == QtTextOf("btn_key_Assign")) assign = b;
  ASSERT_NE(assign, nullptr);
  QTest::mouseClick(assign, Qt::LeftButton);
  BindingTree::Keys keys = w.state.bindings.tree().Find(MakeCommandCode(kCmdSaveAll));
  ASSERT_EQ(keys.count, 1);
  EXPECT_TRUE(SameKey(keys.keys[0], Key(kKeyCtrl | kKeyAlt, 'K')));
  // The stored changes give the same tree after a restart.
  KeyBindings again;
  again.Rebuild(w.state.records);
  EXPECT_EQ(again.tree(), w.state.bindings.tree());
}

TEST(MainWindowPreferences, ColoursAndBytesPerRowApplyToEveryView) {
  Window w;
  MdiChild* a = w.Open(w.File("a.bin", Counting(300)));
  MdiChild* b = w.Open(w.File("b.bin", Counting(300)));
  PreferencesDialog dialog(w.window.get());
  dialog.hex()->SetColor(hexview::kWindow, {1, 2, 3});
  EXPECT_EQ(ByteGridStyle::Shared().colors.slot(hexview::kWindow), (hexview::Rgb{1, 2, 3}));
  EXPECT_TRUE(w.state.records.Find(kColorRecord, 0).has_value());
  dialog.hex()->SetColor(hexview::kWindow, {255, 255, 255});
  // A view's settings change reaches the other views.
  hexview::ViewSettings s = a->grid()->model().settings();
  s.bytes_per_row = 8;
  a->grid()->model().SetSettings(s);
  a->StoreSettings(false, s);
  EXPECT_EQ(b->grid()->model().bytes_per_row(), 8);
  EXPECT_EQ(w.window->ViewSettingsFor(false).bytes_per_row, 8);
  // A larger font reaches every view.
  int before = b->grid()->model().geometry().cells.row_height;
  QFont big = ByteGridStyle::Shared().hex_font;
  big.setPointSize(big.pointSize() * 2);
  dialog.hex()->SetHexFont(big);
  EXPECT_GT(a->grid()->model().geometry().cells.row_height, before);
  EXPECT_GT(b->grid()->model().geometry().cells.row_height, before);
  EXPECT_TRUE(w.registry.GetString("HexView/HexFont").has_value());
  big.setPointSize(big.pointSize() / 2);
  dialog.hex()->SetHexFont(big);
}

TEST(MainWindowPreferences, ColourSlotsInTheirTwoGroups) {
  Window w;
  PreferencesDialog dialog(w.window.get());
  std::map<QString, QStringList> groups;
  for (QGroupBox* box : dialog.hex()->findChildren<QGroupBox*>())
    for (QLabel* label : box->findChildren<QLabel*>()) groups[box->title()] << label->text();
  QStringList text, back;
  for (int slot : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 22})
    text << QtTextOf(hexview::kColorSlots[static_cast<size_t>(slot)].label_key);
  for (int slot : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 24})
    back << QtTextOf(hexview::kColorSlots[static_cast<size_t>(slot)].label_key);
  EXPECT_EQ(groups[QtTextOf("btn_hpref_Foreground_Colors")].join('|').toStdString(),
            text.join('|').toStdString());
  EXPECT_EQ(groups[QtTextOf("btn_hpref_Background_Colors")].join('|').toStdString(),
            back.join('|').toStdString());
}

// ---------------------------------------------------------------------------
// Bookmarks

TEST(MainWindowBookmarks, ToggleWalkPanelAndColour) {
  Window w;
  MdiChild* child = w.Open(w.File("bm.bin", Counting(256)));
  hexview::HexViewModel& m = child->grid()->model();
  m.Select(16 * 8, 24 * 8);
  QTest::keyClick(child->grid(), Qt::Key_R, Qt::ControlModifier);  // Toggle Bookmark
  m.SetCaret(100 * 8);
  w.window->RunCommand(MakeCommandCode(kCmdToggleBookmark));
  BookmarkGroup* group = w.state.bookmarks.FindGroup(child->identity());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->bookmarks.size(), 2u);
  hexview::RowData row;
  m.FetchRow(16 * 8 / 8 / m.bytes_per_row(), &row);
  int in = static_cast<int>(16 - row.first_byte);
  EXPECT_TRUE(row.mask[in] & hexview::kLayerBookmark);
  EXPECT_FALSE(row.mask[in + 8] & hexview::kLayerBookmark);

  m.SetCaret(0);
  w.window->RunCommand(MakeCommandCode(kCmdNextBookmark));
  EXPECT_EQ(m.selection_start(), 16u * 8);
  w.window->RunCommand(MakeCommandCode(kCmdNextBookmark));
  EXPECT_EQ(m.selection_start(), 100u * 8);

  w.window->RunCommand(MakeCommandCode(kCmdBookmarksPanel));
  auto* panel = w.window->findChild<BookmarkPanel*>("panel_Bookmark");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  ASSERT_EQ(panel->tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* top = panel->tree()->topLevelItem(0);
  ASSERT_EQ(top->childCount(), 2);
  EXPECT_EQ(top->child(0)->text(2), QString("00000010"));
  EXPECT_EQ(top->child(0)->text(3), QString("8"));
  panel->tree()->setCurrentItem(top->child(1));
  panel->RemoveSelected();
  EXPECT_EQ(w.state.bookmarks.FindGroup(child->identity())->bookmarks.size(), 1u);
  w.answers = {QMessageBox::Cancel};
  panel->RemoveAll();
  EXPECT_EQ(w.state.bookmarks.groups().size(), 1u);
  w.answers = {QMessageBox::Ok};
  panel->RemoveAll();
  EXPECT_TRUE(w.state.bookmarks.groups().empty());
}

// ---------------------------------------------------------------------------
// Menus, commands not built yet, layout between runs

TEST(MainWindowLayout, MenusDisabledCommandsAndPlacement) {
  Window w;
  EXPECT_EQ(w.window->objectName(), QString("ZQMainWnd"));
  EXPECT_FALSE(w.window->CommandAction(kCmdFind)->isEnabled());
  EXPECT_TRUE(w.window->CommandAction(kCmdOpenProcess)->isEnabled());
  EXPECT_TRUE(w.window->CommandAction(kCmdOpenFile)->isEnabled());
  EXPECT_FALSE(w.window->CommandAction(kCmdUndo)->isEnabled());
  // Ctrl+C is the view's: no shortcut in the window; Ctrl+O is an accelerator.
  EXPECT_TRUE(w.window->CommandAction(kCmdCopy)->shortcuts().isEmpty());
  EXPECT_TRUE(w.window->CommandAction(kCmdCopy)->text().contains('\t'));
  EXPECT_TRUE(w.window->CommandAction(kCmdOpenFile)->shortcuts().contains(QKeySequence("Ctrl+O")));
  MdiChild* child = w.Open(w.File("m.bin", Counting(8)));
  EXPECT_EQ(child->objectName(), QString("ZQMDIChild"));
  EXPECT_EQ(child->grid()->objectName(), QString("ZBByteGrid"));

  w.window->setGeometry(40, 50, 900, 640);
  w.window->RunCommand(MakeCommandCode(kCmdStatusBar));
  EXPECT_FALSE(w.window->statusBar()->isVisible());
  ASSERT_TRUE(w.window->close());
  std::optional<WindowPlacement> p = ReadPosition(w.registry);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->right - p->left, 900);
  EXPECT_EQ(p->bottom - p->top, 640);
  EXPECT_FALSE(ReadStatusBar(w.registry));
  EXPECT_EQ(w.registry.GetU32("Toolbars/Valid"), 1u);
  MainWindow again(w.state, w.registry);
  EXPECT_EQ(again.size(), QSize(900, 640));
  EXPECT_FALSE(again.statusBar()->isVisibleTo(&again));
}

TEST(MainWindowLayout, WindowCommandsRecentFilesAndSelection) {
  Window w;
  fs::path a = w.File("one.bin", Counting(64));
  fs::path b = w.File("two.bin", Counting(64));
  MdiChild* first = w.Open(a);
  MdiChild* second = w.Open(b);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(w.window->windowTitle().startsWith("two.bin"));
  QTest::keyClicks(second->grid(), "5");
  EXPECT_TRUE(w.window->isWindowModified());

  // Begin/End Selection: from the mark to the caret, in whole bytes.
  hexview::HexViewModel& m = second->grid()->model();
  m.SetCaret(3 * 8);
  w.window->RunCommand(MakeCommandCode(kCmdBeginEndSelect));
  m.SetCaret(9 * 8 + 4);
  w.window->RunCommand(MakeCommandCode(kCmdBeginEndSelect));
  EXPECT_EQ(m.selected_first_byte(), 3u);
  EXPECT_EQ(m.selected_end_byte(), 10u);

  for (uint16_t n :
       {kCmdCascadeWindows, kCmdTileHorizontal, kCmdTileVertical, kCmdToolbars, kCmdToolbars})
    w.window->RunCommand(MakeCommandCode(n));
  EXPECT_EQ(w.window->Children().size(), 2);

  // Close Other Files keeps the active one; the modified one asks.
  w.window->RunCommand(MakeCommandCode(kCmdCloseOtherFiles));
  EXPECT_EQ(w.window->Children().size(), 1);
  EXPECT_TRUE(w.questions.isEmpty());  // one.bin was not modified
  w.answers = {QMessageBox::Cancel};
  w.window->RunCommand(MakeCommandCode(kCmdCloseAll));
  EXPECT_EQ(w.window->Children().size(), 1);
  w.answers = {QMessageBox::No};
  w.window->RunCommand(MakeCommandCode(kCmdCloseAll));
  EXPECT_TRUE(w.window->Children().isEmpty());
  EXPECT_EQ(w.window->windowTitle(), QString("Byteloom"));

  // The recent files: most recent first, opened by their number; -3 clears
  // the list after asking.
  StringList& recent = w.state.lists.GetList(kRecentFilesList, 0);
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent.Texts8()[0], b.string());
  w.window->RunCommand(MakeCommandCode(kCmdOpenFile, 2));
  ASSERT_EQ(w.window->Children().size(), 1);
  EXPECT_EQ(w.window->ActiveChild()->path(), a.string());
  w.answers = {QMessageBox::No};
  w.window->RunCommand(MakeCommandCode(kCmdOpenFile, static_cast<uint16_t>(-3)));
  EXPECT_FALSE(recent.empty());
  w.answers = {QMessageBox::Yes};
  w.window->RunCommand(MakeCommandCode(kCmdOpenFile, static_cast<uint16_t>(-3)));
  EXPECT_TRUE(recent.empty());

  // The open dialog takes several files and stops at the first that fails.
  w.files = {{QString::fromStdString(b.string()),
              QString::fromStdString((w.folder / "none").string()),
              QString::fromStdString(a.string())}};
  w.window->RunCommand(MakeCommandCode(kCmdOpenFile));
  EXPECT_EQ(w.window->Children().size(), 2);
}

// A realistic window for the README: a document, a selection and the
// bookmarks panel.  Written to the build folder.
TEST(MainWindowLayout, Screenshot) {
  Window w;
  w.window->resize(1180, 760);
  fs::path sample = fs::path(BYTELOOM_SOURCE_DIR) / "resources" / "samples" / "sample.png";
  MdiChild* child = w.Open(fs::exists(sample) ? sample : w.File("sample.bin", Counting(4096)));
  ASSERT_NE(child, nullptr);
  child->parentWidget()->showMaximized();
  hexview::HexViewModel& m = child->grid()->model();
  m.Select(0x10 * 8, 0x1D * 8);
  w.window->RunCommand(MakeCommandCode(kCmdToggleBookmark));
  m.Select(0x64 * 8, 0x70 * 8);
  w.window->RunCommand(MakeCommandCode(kCmdToggleBookmark));
  m.Select(0x21 * 8, 0x31 * 8);
  w.window->RunCommand(MakeCommandCode(kCmdBookmarksPanel));
  child->grid()->setFocus();
  QApplication::processEvents();
  QImage image = w.window->grab().toImage();
  EXPECT_FALSE(image.isNull());
  fs::path out = fs::path(BYTELOOM_BINARY_DIR) / "main-window.png";
  EXPECT_TRUE(image.save(QString::fromStdString(out.string())));
}

// The context menu over the data lists the edit commands in their fixed order.
TEST(MainWindowMenus, DataContextMenuEntries) {
  Window w;
  MdiChild* child = w.Open(w.File("menu.bin", Counting(64)));
  ASSERT_NE(child, nullptr);
  QStringList texts;
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
      menu->close();
    }
  });
  EXPECT_TRUE(child->ContextMenu(hexview::MenuArea::kData, 0, 40, 40));
  QStringList expected;
  for (uint16_t n : std::initializer_list<uint16_t>{kCmdUndo, kCmdRedo, 0, kCmdHighlightPattern,
                                                    0xFFFF, 0, kCmdCut, kCmdCopy, kCmdCopyAsText,
                                                    kCmdPaste, kCmdPasteUnicodeText, kCmdDelete, 0,
                                                    kCmdSaveSelectionToFile}) {
    if (n == 0)
      expected << QStringLiteral("-");
    else if (n == 0xFFFF)
      expected << QtTextOf("hint_Goto_Node");
    else
      expected << w.window->CommandAction(n)->text();
  }
  EXPECT_EQ(texts.join('|').toStdString(), expected.join('|').toStdString());
}

// ---------------------------------------------------------------------------
// Toolbar and panel layout between runs

QToolBar* Bar(MainWindow& window, const char* key) {
  return window.findChild<QToolBar*>(QString::fromLatin1(key));
}
QDockWidget* Panel(MainWindow& window) {
  return window.findChild<QDockWidget*>(QStringLiteral("panel_Bookmark"));
}

// Moves two toolbars, hides one, docks the bookmarks panel at the right and
// closes the window, which writes the layout.
void ChangeLayoutAndClose(Window& w) {
  MainWindow& m = *w.window;
  m.addToolBar(Qt::LeftToolBarArea, Bar(m, "toolbar_Search"));
  m.removeToolBar(Bar(m, "toolbar_Navigation"));
  m.addToolBarBreak(Qt::TopToolBarArea);
  m.addToolBar(Qt::TopToolBarArea, Bar(m, "toolbar_Navigation"));
  Bar(m, "toolbar_Navigation")->show();
  Bar(m, "toolbar_Window")->hide();
  m.addDockWidget(Qt::RightDockWidgetArea, Panel(m));
  Panel(m)->show();
  QApplication::processEvents();
  m.resizeDocks({Panel(m)}, {260}, Qt::Horizontal);
  QApplication::processEvents();
  ASSERT_TRUE(m.close());
}

void ExpectDefaultToolbars(MainWindow& m) {
  for (const char* key :
       {"toolbar_File", "toolbar_Search", "toolbar_Navigation", "toolbar_Window"}) {
    EXPECT_EQ(m.toolBarArea(Bar(m, key)), Qt::TopToolBarArea) << key;
    EXPECT_FALSE(m.toolBarBreak(Bar(m, key))) << key;
    EXPECT_TRUE(Bar(m, key)->isVisibleTo(&m)) << key;
  }
}

void ExpectDefaultPanels(MainWindow& m) {
  EXPECT_EQ(m.dockWidgetArea(Panel(m)), Qt::BottomDockWidgetArea);
  EXPECT_FALSE(Panel(m)->isVisibleTo(&m));
}

TEST(MainWindowLayout, ToolbarsAndPanelsRoundTripThroughTheRegistry) {
  Window w;
  ChangeLayoutAndClose(w);
  EXPECT_EQ(w.registry.GetU32("Toolbars/Valid"), 1u);
  EXPECT_EQ(w.registry.GetU32("Panels/Version"), 1u);
  for (const char* key :
       {"toolbar_File", "toolbar_Edit", "toolbar_Search", "toolbar_Navigation", "toolbar_Window"}) {
    auto entry = w.registry.GetBinary(std::string("Toolbars/") + key);
    ASSERT_TRUE(entry.has_value()) << key;
    EXPECT_EQ(entry->size(), 12u) << key;
  }
  ASSERT_TRUE(w.registry.GetBinary("Panels/panel_Bookmark").has_value());
  EXPECT_EQ(w.registry.GetBinary("Panels/panel_Bookmark")->size(), 28u);
  ASSERT_TRUE(w.registry.GetBinary("Panels/Layout").has_value());
  EXPECT_FALSE(w.registry.GetBinary(kRegToolbars).has_value());  // no blob of the whole state

  MainWindow again(w.state, w.registry);
  // 8 bytes for each panel of the window.
  EXPECT_EQ(w.registry.GetBinary("Panels/Layout")->size(),
            8u * again.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly).size());
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  EXPECT_EQ(again.toolBarArea(Bar(again, "toolbar_Search")), Qt::LeftToolBarArea);
  EXPECT_EQ(again.toolBarArea(Bar(again, "toolbar_Navigation")), Qt::TopToolBarArea);
  EXPECT_TRUE(again.toolBarBreak(Bar(again, "toolbar_Navigation")));
  EXPECT_FALSE(again.toolBarBreak(Bar(again, "toolbar_Edit")));
  EXPECT_GT(Bar(again, "toolbar_Navigation")->y(), Bar(again, "toolbar_File")->y());
  EXPECT_GT(Bar(again, "toolbar_Edit")->x(), Bar(again, "toolbar_File")->x());
  EXPECT_FALSE(Bar(again, "toolbar_Window")->isVisibleTo(&again));
  EXPECT_TRUE(Bar(again, "toolbar_Edit")->isVisibleTo(&again));
  EXPECT_EQ(again.dockWidgetArea(Panel(again)), Qt::RightDockWidgetArea);
  EXPECT_TRUE(Panel(again)->isVisibleTo(&again));
  EXPECT_TRUE(again.CommandAction(kCmdBookmarksPanel)->isChecked());
  EXPECT_NEAR(Panel(again)->width(), 260, 12);

  // Written again unchanged, also by a window that restored the layout with
  // a toolbar hidden from the start.
  const char* values[] = {"Toolbars/toolbar_File",
                          "Toolbars/toolbar_Edit",
                          "Toolbars/toolbar_Search",
                          "Toolbars/toolbar_Navigation",
                          "Toolbars/toolbar_Window",
                          "Panels/panel_Bookmark",
                          "Panels/Layout"};
  std::map<std::string, std::optional<Bytes>> first;
  for (const char* v : values) first[v] = w.registry.GetBinary(v);
  ASSERT_TRUE(again.close());
  for (const char* v : values) EXPECT_EQ(w.registry.GetBinary(v), first[v]) << v;
  MainWindow third(w.state, w.registry);
  third.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&third));
  ASSERT_TRUE(third.close());
  for (const char* v : values) EXPECT_EQ(w.registry.GetBinary(v), first[v]) << v;
}

TEST(MainWindowLayout, DamagedOrForeignLayoutsGiveTheDefault) {
  struct Row {
    const char* name;
    std::function<void(Registry&)> damage;
    bool toolbars_default, panels_default;
  };
  auto cut = [](const char* value, size_t n) {
    return [value, n](Registry& r) {
      auto bytes = r.GetBinary(value).value();
      bytes.resize(n);
      r.SetBinary(value, bytes);
    };
  };
  const Row rows[] = {
      {"untouched", [](Registry&) {}, false, false},
      {"other panel version", [](Registry& r) { r.SetU32("Panels/Version", 2); }, false, true},
      {"toolbars not valid", [](Registry& r) { r.SetU32("Toolbars/Valid", 0); }, true, false},
      {"toolbars never written",
       [](Registry& r) {
         auto& m = static_cast<MemoryRegistry&>(r);
         m = MemoryRegistry();
       },
       true, true},
      {"cut toolbar entry", cut("Toolbars/toolbar_Search", 11), true, false},
      {"long toolbar entry", cut("Toolbars/toolbar_Search", 13), true, false},
      {"cut panel entry", cut("Panels/panel_Bookmark", 27), false, true},
      {"cut layout", cut("Panels/Layout", 7), false, true},
      {"bad toolbar area",
       [](Registry& r) {
         auto bytes = r.GetBinary("Toolbars/toolbar_Search").value();
         bytes[0] = 0x77;
         r.SetBinary("Toolbars/toolbar_Search", bytes);
       },
       true, false},
      {"layout names a panel that is not there",
       [](Registry& r) {
         auto bytes = r.GetBinary("Panels/Layout").value();
         bytes[0] = 9;
         r.SetBinary("Panels/Layout", bytes);
       },
       false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Window w;
    ChangeLayoutAndClose(w);
    row.damage(w.registry);
    MainWindow again(w.state, w.registry);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    if (row.toolbars_default) {
      ExpectDefaultToolbars(again);
    } else {
      EXPECT_EQ(again.toolBarArea(Bar(again, "toolbar_Search")), Qt::LeftToolBarArea);
    }
    if (row.panels_default) {
      ExpectDefaultPanels(again);
    } else {
      EXPECT_EQ(again.dockWidgetArea(Panel(again)), Qt::RightDockWidgetArea);
    }
  }
}

TEST(MainWindowLayout, PositionKeepsTheNormalRectangleAndTheMaximizedFlag) {
  struct Row {
    const char* name;
    Qt::WindowStates state;
    bool maximized;
  };
  const Row rows[] = {
      {"normal", Qt::WindowNoState, false},
      {"maximized", Qt::WindowMaximized, true},
      {"minimized", Qt::WindowMinimized, false},
      {"minimized from maximized", Qt::WindowMinimized | Qt::WindowMaximized, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Window w;
    w.window->showNormal();
    w.window->setGeometry(40, 50, 900, 640);
    QApplication::processEvents();
    if (row.state & Qt::WindowMaximized) {
      w.window->showMaximized();
      QApplication::processEvents();
    }
    w.window->setWindowState(row.state);
    QApplication::processEvents();
    ASSERT_TRUE(w.window->close());
    auto bytes = w.registry.GetBinary(kRegPosition);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), 20u);
    std::optional<WindowPlacement> p = ReadPosition(w.registry);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->right - p->left, 900);
    EXPECT_EQ(p->bottom - p->top, 640);
    EXPECT_EQ(p->maximized, row.maximized);
    EXPECT_EQ((*bytes)[16], row.maximized ? 1 : 0);
    MainWindow again(w.state, w.registry);
    EXPECT_EQ(again.isMaximized(), row.maximized);
  }
}

TEST(MainWindowWorker, NoCancelProgressShowsTheButtonGreyed) {
  Window w;
  {
    std::unique_ptr<ProgressDisplay> shown = w.window->ShowProgress(10, true, nullptr);
    auto* dialog = w.window->findChild<QProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    auto* button = dialog->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QtTextOf("btn_Cancel"));
    // Neither Escape nor closing the window takes it away while the job runs.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
  }
  bool cancelled = false;
  std::unique_ptr<ProgressDisplay> shown =
      w.window->ShowProgress(10, false, [&] { cancelled = true; });
  auto* dialog = w.window->findChild<QProgressDialog*>();
  ASSERT_NE(dialog, nullptr);
  auto* button = dialog->findChild<QPushButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isEnabled());
  button->click();
  EXPECT_TRUE(cancelled);
}

// ---------------------------------------------------------------------------
// Habits a user meets at once: focus, shortcuts, panels, one undo per move

TEST(MainWindowHabits, KeysReachTheViewAfterEveryCommand) {
  Window w;
  fs::path p = w.File("focus.bin", Counting(8));
  MdiChild* child = w.Open(p);
  ASSERT_NE(child, nullptr);
  w.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
  child->grid()->setFocus();
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      // The window manager activates the window after the documents opened.
      {"activation",
       [&] {
         child->grid()->clearFocus();
         QEvent activate(QEvent::WindowActivate);
         QApplication::sendEvent(w.window.get(), &activate);
       }},
      {"Ctrl+S", [&] { QTest::keyClick(child->grid(), Qt::Key_S, Qt::ControlModifier); }},
      {"File > Save", [&] { w.window->CommandAction(kCmdSave)->trigger(); }},
      {"Edit > Select All", [&] { w.window->CommandAction(kCmdSelectAll)->trigger(); }},
  };
  uint8_t value = 0x41;
  for (const Case& c : cases) {
    QTest::keyClick(child->grid(), Qt::Key_Home, Qt::ControlModifier);
    char typed[3];
    std::snprintf(typed, sizeof typed, "%02X", value);
    QTest::keyClicks(child->grid(), typed);
    ASSERT_TRUE(child->modified()) << c.name;
    c.run();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), child->grid()) << c.name;
    // The next keys go to whatever has the focus, as a user's keys do.
    if (QWidget* f = QApplication::focusWidget()) {
      QTest::keyClick(f, Qt::Key_Home, Qt::ControlModifier);
      QTest::keyClicks(f, "7");
    }
    EXPECT_EQ(Content(child->document())[0] >> 4, 7) << c.name;
    w.window->RunCommand(MakeCommandCode(kCmdSave));
    ++value;
  }
}

TEST(MainWindowHabits, CtrlWClosesTheDocumentAndCloseHasItsOwnText) {
  Window w;
  MdiChild* a = w.Open(w.File("a.bin", Counting(8)));
  MdiChild* b = w.Open(w.File("b.bin", Counting(8)));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(w.window->Children().size(), 2u);
  QTest::keyClick(b->grid(), Qt::Key_W, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(w.window->Children().size(), 1u);

  // The command's one action carries the shortcut; each menu shows its own text.
  auto MenuTexts = [&](const char* menu_key) {
    QStringList texts;
    auto* menu = w.window->findChild<QMenu*>(QString::fromLatin1(menu_key));
    if (menu)
      for (QAction* act : menu->actions()) texts << act->text().section('\t', 0, 0);
    return texts;
  };
  EXPECT_TRUE(MenuTexts("menu_File").contains(QtTextOf("mitem_Close")));
  EXPECT_FALSE(MenuTexts("menu_File").contains(QtTextOf("mitem_Close_Window")));
  EXPECT_TRUE(MenuTexts("menu_Window").contains(QtTextOf("mitem_Close_Window")));
  int with_ctrl_w = 0;
  for (QAction* act : w.window->findChildren<QAction*>())
    if (act->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W))) ++with_ctrl_w;
  EXPECT_EQ(with_ctrl_w, 1);

  // Every menu item but Help > About shows the command's toolbar image.
  for (QMenu* menu : w.window->menuBar()->findChildren<QMenu*>()) {
    for (QAction* act : menu->actions()) {
      if (act->isSeparator() || act->menu() || act->objectName().isEmpty()) continue;
      if (act->objectName() == "mitem_Help_About") continue;
      EXPECT_FALSE(act->icon().isNull()) << act->objectName().toStdString();
    }
  }
}

TEST(MainWindowHabits, RestoredBookmarksPanelShowsTheBookmarks) {
  Window w;
  MdiChild* child = w.Open(w.File("bm.bin", Counting(64)));
  ASSERT_NE(child, nullptr);
  w.window->RunCommand(MakeCommandCode(kCmdToggleBookmark));
  ASSERT_EQ(w.state.bookmarks.groups().size(), 1u);
  ChangeLayoutAndClose(w);
  MainWindow again(w.state, w.registry);
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  auto* panel = again.findChild<BookmarkPanel*>("panel_Bookmark");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->tree()->topLevelItemCount(), 1);
  again.question_hook = [](const QString&, QMessageBox::StandardButtons) {
    return QMessageBox::No;
  };
}

TEST(MainWindowHabits, MovedSelectionIsOneUndoStep) {
  Window w;
  fs::path p = w.File("move.bin", Counting(8));
  MdiChild* child = w.Open(p);
  ASSERT_NE(child, nullptr);
  const Bytes before = Counting(8);
  struct Case {
    uint64_t start, end, target;
    Bytes moved;
  };
  const Case cases[] = {
      {0, 2, 6, {2, 3, 4, 5, 0, 1, 6, 7}},  // forward
      {5, 8, 1, {0, 5, 6, 7, 1, 2, 3, 4}},  // backward
  };
  for (const Case& c : cases) {
    child->SelectionDropped(c.start, c.end, c.target, false);
    EXPECT_EQ(Content(child->document()), c.moved);
    w.window->RunCommand(MakeCommandCode(kCmdUndo));
    EXPECT_EQ(Content(child->document()), before);
    EXPECT_FALSE(child->CanUndo());
    w.window->RunCommand(MakeCommandCode(kCmdRedo));
    EXPECT_EQ(Content(child->document()), c.moved);
    w.window->RunCommand(MakeCommandCode(kCmdUndo));
  }
  // Saved after the undo, the file keeps every byte.
  child->SelectionDropped(0, 2, 6, false);
  w.window->RunCommand(MakeCommandCode(kCmdUndo));
  ASSERT_TRUE(child->Save(SaveMode::kSave));
  EXPECT_EQ(ReadFile(p), before);
}

TEST(MainWindowHabits, FontDialogOkWithoutChangeKeepsTheFont) {
  Window w;
  HexPrefPage page(w.window.get());
  const QFont before = ByteGridStyle::Shared().hex_font;
  QPushButton* button = nullptr;
  for (QPushButton* b : page.findChildren<QPushButton*>())
    if (b->text() == QtTextOf("btn_hpref_Hex_Bin_Font")) button = b;
  ASSERT_NE(button, nullptr);
  bool accepted = false;
  QTimer::singleShot(0, [&] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      accepted = true;
      d->accept();
    }
  });
  button->click();
  ASSERT_TRUE(accepted);
  const QFont after = ByteGridStyle::Shared().hex_font;
  EXPECT_FALSE(after.italic());
  EXPECT_NE(after.style(), QFont::StyleOblique);
  EXPECT_FALSE(after.styleName().contains("Oblique")) << after.styleName().toStdString();
  EXPECT_EQ(after.family(), before.family());
  EXPECT_EQ(after.pointSize(), before.pointSize());
}

TEST(MainWindowHabits, TitleNamesTheDocumentOnce) {
  Window w;
  MdiChild* a = w.Open(w.File("first.bin", Counting(8)));
  ASSERT_NE(a, nullptr);
  for (int typed = 0; typed < 2; ++typed) {
    QApplication::processEvents();
    const QString title = w.window->windowTitle();
    EXPECT_EQ(title.count("first.bin"), 1) << title.toStdString();
    EXPECT_EQ(title.count(QString::fromUtf8(AppName())), 1) << title.toStdString();
    QTest::keyClicks(a->grid(), "1");  // modified: the title keeps one name
  }
}

TEST(MainWindowHabits, BookmarkNamesAreEditedInThePanel) {
  Window w;
  MdiChild* child = w.Open(w.File("names.bin", Counting(64)));
  ASSERT_NE(child, nullptr);
  w.window->RunCommand(MakeCommandCode(kCmdToggleBookmark));
  w.window->RunCommand(MakeCommandCode(kCmdBookmarksPanel));
  auto* panel = w.window->findChild<BookmarkPanel*>("panel_Bookmark");
  ASSERT_NE(panel, nullptr);
  QTreeWidget* tree = panel->tree();
  auto Name = [&] {
    const auto& b = w.state.bookmarks.groups().at(0)->bookmarks.at(0);
    return b.name ? QString::fromStdU16String(*b.name) : QString();
  };
  struct Case {
    const char* how;
    const char* typed;
  };
  for (const Case& c : {Case{"F2", "header"}, Case{"double click", "trailer"}}) {
    QTreeWidgetItem* item = tree->topLevelItem(0)->child(0);
    tree->setCurrentItem(item, 1);
    if (std::string_view(c.how) == "F2") {
      QTest::keyClick(tree, Qt::Key_F2);
    } else {
      QRect r = tree->visualItemRect(item);
      QPoint at(tree->header()->sectionViewportPosition(1) + 4, r.center().y());
      QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
      QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    auto* editor = tree->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << c.how;
    editor->selectAll();
    QTest::keyClicks(editor, c.typed);
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 40 && Name() != QString(c.typed); ++i) QTest::qWait(5);
    EXPECT_EQ(Name(), QString(c.typed)) << c.how;
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(1), QString(c.typed)) << c.how;
  }
}

TEST(MainWindowHabits, HexTextPastesAsBytesWhenTheUserSaysSo) {
  Window w;
  struct Case {
    const char* text;
    QMessageBox::StandardButton answer;
    Bytes expected;
    bool asked;
  };
  const Case cases[] = {
      {"DE AD be ef", QMessageBox::Yes, {0xDE, 0xAD, 0xBE, 0xEF, 4, 5, 6, 7}, true},
      {"DEAD", QMessageBox::No, {'D', 'E', 'A', 'D', 4, 5, 6, 7}, true},
      {"DE AD", QMessageBox::Cancel, Counting(8), true},
      {"hello", QMessageBox::Yes, {'h', 'e', 'l', 'l', 'o', 5, 6, 7}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    MdiChild* child = w.Open(w.File("paste" + std::to_string(n++) + ".bin", Counting(8)));
    ASSERT_NE(child, nullptr);
    QApplication::clipboard()->setText(QString::fromLatin1(c.text));
    w.questions.clear();
    w.answers = {c.answer};
    w.window->RunCommand(MakeCommandCode(kCmdPaste));
    EXPECT_EQ(Content(child->document()), c.expected) << c.text;
    EXPECT_EQ(!w.questions.isEmpty(), c.asked) << c.text;
  }
}

TEST(MainWindowHabits, ColoursGoBackToTheirDefaults) {
  Window w;
  HexPrefPage page(w.window.get());
  page.SetColor(hexview::kWindow, {1, 2, 3});
  page.SetColor(hexview::kAddress, {4, 5, 6});
  for (QPushButton* b : page.findChildren<QPushButton*>())
    if (b->text() == QtTextOf("btn_hpref_Reset_Colors")) b->click();
  for (int slot = 0; slot < hexview::kColorSlotCount; ++slot)
    EXPECT_EQ(ByteGridStyle::Shared().colors.slot(slot),
              hexview::kColorSlots[static_cast<size_t>(slot)].default_color)
        << slot;
}

TEST(MainWindowHabits, GermanReachesQtsOwnTexts) {
  App();
  ASSERT_TRUE(InstallQtTranslation("German"));
  EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText),
            QString("Strg+S"));
  QDialogButtonBox box(QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString("Abbrechen"));
  EXPECT_FALSE(InstallQtTranslation(""));  // back to Qt's own English
  EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText),
            QString("Ctrl+S"));
}

TEST(MainWindowHabits, FirstRunAndStoredPlacesFitTheScreen) {
  Window w;
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    std::optional<WindowPlacement> stored;
  };
  const Case cases[] = {
      {"first run", std::nullopt},
      {"stored on a screen that is gone", WindowPlacement{5000, 4000, 5600, 4400, false}},
  };
  for (const Case& c : cases) {
    MemoryRegistry registry;
    if (c.stored) WritePosition(registry, *c.stored);
    MainWindow fresh(w.state, registry);
    EXPECT_TRUE(avail.contains(fresh.geometry())) << c.name;
    if (!c.stored) {
      EXPECT_GE(fresh.width(), avail.width() * 3 / 4) << c.name;
    }
  }
}

}  // namespace
}  // namespace bl::ui
