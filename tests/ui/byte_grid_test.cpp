#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "base/command_numbers.h"
#include "bytestore/document.h"
#include "hexview/document_source.h"
#include "hexview/qt/byte_grid.h"
#include "hexview/qt/bytes_per_row_dialog.h"
#include "tests/hexview/fakes.h"
#include "tests/support/qt_app.h"
#include "ui/ui_text.h"

namespace bl::ui {
namespace {

using namespace bl::hexview;
using hexview::testing::VectorDocument;

QApplication* App() {
  return test::TestApp("byte_grid_test");
}

// Fonts without antialiasing, so that every glyph pixel has the text colour.
void PlainFonts() {
  ByteGridStyle& style = ByteGridStyle::Shared();
  style.hex_font.setStyleStrategy(QFont::NoAntialias);
  style.text_font.setStyleStrategy(QFont::NoAntialias);
}

struct AppInit {
  AppInit() { App(); }
};

struct Grid {
  AppInit app;
  VectorDocument doc;
  ByteGrid grid;
  explicit Grid(size_t size, int bpr = 16) {
    App();
    PlainFonts();
    for (size_t i = 0; i < size; ++i) doc.bytes.push_back(static_cast<uint8_t>(i));
    grid.StyleChanged();
    ViewSettings s;
    s.bytes_per_row = static_cast<uint16_t>(bpr);
    grid.model().SetSettings(s);
    grid.AttachDocument(&doc, &doc);
    grid.resize(900, 400);
    grid.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
  }
  QImage Image() { return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // The rectangle of byte i's hex cells on a visible row.
  QRect HexCell(uint64_t row, int i) {
    const Geometry& g = grid.model().geometry();
    int y =
        g.cells.rows_top() + static_cast<int>(row - grid.model().first_row()) * g.cells.row_height;
    return QRect(g.HexByteX(i) - grid.model().h_offset(), y, 2 * g.cells.hex_cell,
                 g.cells.row_height);
  }
  QRect CharCell(uint64_t row, int i) {
    const Geometry& g = grid.model().geometry();
    int y =
        g.cells.rows_top() + static_cast<int>(row - grid.model().first_row()) * g.cells.row_height;
    return QRect(g.CharByteX(i) - grid.model().h_offset(), y, g.cells.text_cell,
                 g.cells.row_height);
  }
  QPoint Center(const QRect& r) { return r.center(); }
};

QRgb ToRgb(Rgb c) {
  return qRgb(c.r, c.g, c.b);
}

// The most common colour of a rectangle (its background) and the most common
// other colour (its text), ignoring a 2-pixel frame where borders are drawn.
std::pair<QRgb, QRgb> CellColors(const QImage& image, QRect r) {
  r = r.adjusted(2, 2, -2, -2);
  std::map<QRgb, int> count;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++count[image.pixel(x, y) | 0xFF000000u];
  QRgb back = 0, text = 0;
  int best = -1, second = -1;
  for (auto& [c, n] : count)
    if (n > best) {
      best = n;
      back = c;
    }
  for (auto& [c, n] : count)
    if (c != back && n > second) {
      second = n;
      text = c;
    }
  return {back, text};
}

TEST(ByteGrid, NameAndPaintingOnlyTheUpdatedRows) {
  Grid g(4096);
  EXPECT_EQ(g.grid.objectName(), "ZBByteGrid");
  EXPECT_GT(g.grid.model().visible_rows(), 10);
  const CellMetrics& m = g.grid.model().geometry().cells;
  g.doc.reads = 0;
  g.grid.viewport()->repaint(QRect(0, m.rows_top() + 2 * m.row_height, 300, 2 * m.row_height));
  EXPECT_EQ(g.doc.reads, 2u);
  g.doc.reads = 0;
  g.grid.viewport()->repaint();
  EXPECT_EQ(g.doc.reads, static_cast<uint64_t>(g.grid.model().visible_rows() + 1));
}

TEST(ByteGrid, EmptyDocumentDrawsNoRows) {
  Grid g(0);
  g.grid.clearFocus();  // no caret
  QImage image = g.Image();
  const Geometry& geo = g.grid.model().geometry();
  const QRgb window = ToRgb(ByteGridStyle::Shared().colors.slot(kWindow));
  const QRgb separator = ToRgb(ByteGridStyle::Shared().colors.slot(kSeparator));
  int text_pixels = 0;
  for (int y = geo.cells.header_height; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QRgb c = image.pixel(x, y) | 0xFF000000u;
      if (c != window && c != separator) ++text_pixels;
    }
  EXPECT_EQ(text_pixels, 0);
  // The header still labels the byte positions.
  EXPECT_NE(CellColors(image, QRect(geo.HexByteX(0) - 2, 0, 2 * geo.cells.hex_cell + 4,
                                    geo.cells.header_height))
                .second,
            window);
}

TEST(ByteGrid, BackgroundMixturesAndTextColours) {
  Grid g(256);
  ColorTable& colors = ByteGridStyle::Shared().colors;
  g.doc.bytes[0x20] = 0x00;
  g.doc.bytes[0x21] = 0x41;
  g.doc.bytes[0x22] = 0x80;
  g.doc.bytes[0x23] = 0xFF;
  g.doc.attrs.assign(256, 0);
  g.doc.attrs[0x33] = kLayerInserted;
  g.doc.attrs[0x34] = kLayerInserted;
  g.doc.attrs[0x35] = kLayerInserted | kLayerOverwritten | kLayerHighlight | kLayerBookmark;
  g.grid.model().Select(0x34 * 8, 0x36 * 8);  // bytes 34 and 35
  g.grid.model().SetCaret(0x50 * 8);
  g.grid.model().Select(0x34 * 8, 0x36 * 8);
  QImage image = g.Image();
  // Inserted only, inserted and selected, and all five layers.
  EXPECT_EQ(CellColors(image, g.HexCell(3, 3)).first, ToRgb(colors.slot(kInserted)));
  EXPECT_EQ(CellColors(image, g.HexCell(3, 4)).first,
            ToRgb(colors.Background(kLayerSelection | kLayerInserted)));
  EXPECT_EQ(CellColors(image, g.HexCell(3, 4)).first, qRgb(179, 233, 195));
  EXPECT_EQ(CellColors(image, g.HexCell(3, 5)).first, ToRgb(colors.Background(0x1F)));  // all five
  EXPECT_EQ(CellColors(image, g.CharCell(3, 4)).first, qRgb(179, 233, 195));
  EXPECT_EQ(CellColors(image, g.HexCell(6, 6)).first, ToRgb(colors.slot(kWindow)));
  EXPECT_EQ(CellColors(image, g.HexCell(3, 6)).first,
            ToRgb(colors.slot(kCurrentChar)));  // the caret
  EXPECT_EQ(CellColors(image, g.HexCell(3, 7)).first, ToRgb(colors.slot(kCurrentLine)));
  // Each value class gets its slot's text colour.
  const std::pair<int, ColorSlot> values[] = {
      {0, kValue00}, {1, kValue01To7F}, {2, kValue80ToFE}, {3, kValueFF}};
  for (auto [i, slot] : values)
    EXPECT_EQ(CellColors(image, g.HexCell(2, i)).second, ToRgb(colors.slot(slot))) << i;
  // Character classes in the character column (code page 1252).
  g.doc.bytes[0x40] = 'A';
  g.doc.bytes[0x41] = '5';
  g.doc.bytes[0x42] = '#';
  g.doc.bytes[0x43] = 0x01;
  g.doc.bytes[0x44] = 0xE9;
  g.grid.viewport()->update();
  image = g.Image();
  const std::pair<int, ColorSlot> classes[] = {
      {0, kLetters}, {1, kDigits}, {2, kSymbols}, {3, kControls}, {4, kOthers}};
  for (auto [i, slot] : classes) {
    QRect r = g.CharCell(4, i).adjusted(-1, 0, 1, 0);
    EXPECT_EQ(CellColors(image, r).second, ToRgb(colors.slot(slot))) << i;
  }
  // The caret's byte and row, when nothing covers them.
  g.grid.model().SetCaret(0x52 * 8);
  image = g.Image();
  EXPECT_EQ(CellColors(image, g.HexCell(5, 2)).first, ToRgb(colors.slot(kCurrentChar)));
  EXPECT_EQ(CellColors(image, g.HexCell(5, 7)).first, ToRgb(colors.slot(kCurrentLine)));
  // A changed slot repaints with the new colour.
  colors.SetSlot(kInserted, {10, 20, 30});
  g.grid.StyleChanged();
  image = g.Image();
  EXPECT_EQ(CellColors(image, g.HexCell(3, 3)).first, qRgb(10, 20, 30));
  colors.SetSlot(kInserted, kColorSlots[kInserted].default_color);
}

TEST(ByteGrid, KeysAndTyping) {
  Grid g(64);
  g.grid.setFocus();
  QTest::keyClick(&g.grid, Qt::Key_Right);
  EXPECT_EQ(g.grid.model().caret(), 4u);
  // Shift in the hex column moves to whole bytes: the caret goes with the
  // selection's end, up to the byte start after the row below's digit.
  QTest::keyClick(&g.grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(g.grid.model().caret(), 8u + 128);
  EXPECT_TRUE(g.grid.model().has_selection());
  QTest::keyClick(&g.grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(g.grid.model().caret(), 0u);
  QTest::keyClicks(&g.grid, "4a1");
  EXPECT_EQ(g.doc.bytes[0], 0x4A);
  EXPECT_EQ(g.doc.bytes[1], 0x11);
  EXPECT_EQ(g.grid.model().caret(), 12u);
  QTest::keyClick(&g.grid, Qt::Key_Tab);  // the view keeps Tab for its panes
  EXPECT_EQ(g.grid.model().pane(), Pane::kChars);
  EXPECT_TRUE(g.grid.hasFocus());
  QTest::keyClicks(&g.grid, "Hi");
  EXPECT_EQ(g.doc.bytes[1], 'H');
  EXPECT_EQ(g.doc.bytes[2], 'i');
  QTest::keyClick(&g.grid, Qt::Key_Insert);
  EXPECT_TRUE(g.grid.model().insert_mode());
  QTest::keyClick(&g.grid, Qt::Key_Backtab, Qt::ShiftModifier);  // Shift+Tab types a tab
  EXPECT_EQ(g.doc.bytes[3], 0x09);
  EXPECT_EQ(g.doc.bytes.size(), 65u);
  QTest::keyClick(&g.grid, Qt::Key_Backspace);
  EXPECT_EQ(g.doc.bytes.size(), 64u);
  QTest::keyClick(&g.grid, Qt::Key_Delete);
  EXPECT_EQ(g.doc.bytes.size(), 63u);
  EXPECT_EQ(g.doc.bytes[3], 4);
}

TEST(ByteGrid, MouseAndWheel) {
  Grid g(100000);
  QRect cell = g.HexCell(2, 5);
  QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(2, 4));
  EXPECT_EQ(g.grid.model().caret(), (2u * 16 + 5) * 8);
  EXPECT_TRUE(g.grid.hasFocus());
  QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                    g.HexCell(3, 1).topLeft() + QPoint(2, 4));
  EXPECT_EQ(g.grid.model().selected_first_byte(), 2u * 16 + 5);
  EXPECT_EQ(g.grid.model().selected_end_byte(), 3u * 16 + 2);
  QTest::mouseDClick(g.grid.viewport(), Qt::LeftButton, {}, g.CharCell(4, 7).center());
  EXPECT_EQ(g.grid.model().selected_first_byte(), 4u * 16 + 7);
  EXPECT_EQ(g.grid.model().selected_end_byte(), 4u * 16 + 8);
  EXPECT_EQ(g.grid.model().pane(), Pane::kChars);
  auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
    QPointF at(100, 100);
    QWheelEvent e(at, g.grid.viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta),
                  Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.grid.viewport(), &e);
  };
  wheel(-120, Qt::NoModifier);
  EXPECT_EQ(g.grid.model().first_row(), 3u);
  EXPECT_EQ(g.grid.verticalScrollBar()->value(), 3);
  wheel(-120, Qt::ControlModifier);
  EXPECT_EQ(g.grid.model().first_row(), 3u + g.grid.model().visible_rows());
  wheel(120, Qt::NoModifier);
  EXPECT_EQ(g.grid.model().first_row(), static_cast<uint64_t>(g.grid.model().visible_rows()));
  g.grid.verticalScrollBar()->setValue(500);
  EXPECT_EQ(g.grid.model().first_row(), 500u);
}

TEST(ByteGrid, BinaryButtonHint) {
  Grid g(256);
  const Geometry& geo = g.grid.model().geometry();
  auto hint_at = [&](QPoint at) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, g.grid.viewport()->mapToGlobal(at));
    QApplication::sendEvent(g.grid.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(hint_at(QPoint(geo.HexByteX(2), geo.cells.rows_top() + 3)), QString());
  EXPECT_EQ(hint_at(QPoint(geo.address.right / 2, geo.cells.header_height / 2)),
            UiText("hint_hex_Toggle_Binary_Column"));
}

TEST(ByteGrid, ClipboardFormats) {
  Grid g(64);
  g.grid.model().Select(2 * 8, 5 * 8);
  EXPECT_TRUE(g.grid.HandleCommand(kCmdCopy));
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->data("ZB Binary Data"), QByteArray("\x02\x03\x04", 3));
  EXPECT_EQ(mime->text(), "02 03 04\n");
  g.grid.model().SetCaret(10 * 8);
  EXPECT_TRUE(g.grid.HandleCommand(kCmdPaste));
  EXPECT_EQ(g.doc.bytes[10], 2);
  EXPECT_EQ(g.doc.bytes[12], 4);
  EXPECT_EQ(g.doc.bytes[13], 13);
  // Copy as text puts only the text; a text paste writes its bytes.
  g.grid.model().Select(0, 2 * 8);
  g.grid.HandleCommand(kCmdCopyAsText);
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat("ZB Binary Data"));
  QGuiApplication::clipboard()->setText("Hi");
  g.grid.model().SetCaret(20 * 8);
  g.grid.model().SetInsertMode(true);
  g.grid.HandleCommand(kCmdPasteUnicodeText);
  EXPECT_EQ(g.doc.bytes.size(), 68u);
  EXPECT_EQ(std::vector<uint8_t>(g.doc.bytes.begin() + 20, g.doc.bytes.begin() + 25),
            (std::vector<uint8_t>{'H', 0, 'i', 0, 20}));
  // Cut copies and deletes.
  g.grid.model().Select(0, 3 * 8);
  g.grid.HandleCommand(kCmdCut);
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("ZB Binary Data"),
            QByteArray("\x00\x01\x02", 3));
  EXPECT_EQ(g.doc.bytes.size(), 65u);
  EXPECT_EQ(g.doc.bytes[0], 3);
  g.grid.HandleCommand(kCmdSelectAll);
  EXPECT_EQ(g.grid.model().selected_end_byte(), 65u);
}

// A copy the clipboard cannot take (more than 32 MiB) stops the cut: the
// bytes stay in the document.
TEST(ByteGrid, CutKeepsBytesWhenTheCopyFails) {
  Grid g((size_t{32} << 20) + 1);
  QGuiApplication::clipboard()->setText("before");
  g.grid.model().SelectAll();
  EXPECT_FALSE(g.grid.Copy(false));
  g.grid.HandleCommand(kCmdCut);
  EXPECT_EQ(g.doc.bytes.size(), (size_t{32} << 20) + 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST(ByteGrid, BytesPerRowDialog) {
  Grid a(1000), b(1000);
  BytesPerRowDialog dialog(&a.grid, 32, 8);
  EXPECT_EQ(dialog.without_field()->text(), "32");
  dialog.without_field()->setText("12x");
  dialog.accept();  // not a whole number: the dialog stays
  EXPECT_EQ(dialog.result(), 0);
  dialog.without_field()->setText(" 20 ");
  dialog.with_field()->setText("6");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.without_binary(), 20);
  EXPECT_EQ(dialog.with_binary(), 6);
  a.grid.ApplyBytesPerRow(20, 6, false);
  EXPECT_EQ(a.grid.model().bytes_per_row(), 20);
  EXPECT_EQ(b.grid.model().bytes_per_row(), 16);
  a.grid.ApplyBytesPerRow(300, 2, true);  // every open view; clamped where used
  EXPECT_EQ(a.grid.model().bytes_per_row(), 256);
  EXPECT_EQ(b.grid.model().bytes_per_row(), 256);
  EXPECT_EQ(b.grid.model().settings().bytes_per_row_bin, 2);
}

TEST(ByteGrid, OneTebibyteSparseFileThroughThePageCache) {
  App();
  std::filesystem::path dir = std::getenv("BYTELOOM_HOME") ? std::getenv("BYTELOOM_HOME") : "/tmp";
  std::filesystem::create_directories(dir);
  std::filesystem::path path = dir / "sparse-1tib.bin";
  const uint64_t size = uint64_t{1} << 40;
  { std::ofstream f(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, size);
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(size - 4));
    f.write("\x11\x22\x33\x44", 4);
  }
  DocumentRef doc = CreateDocument(OpenFileStorage(path.string(), false));
  DocumentByteSource source(*doc);
  ByteGrid grid;
  ViewSettings s;
  grid.model().SetSettings(s);
  grid.AttachDocument(&source, nullptr);
  grid.resize(900, 400);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  QScrollBar* bar = grid.verticalScrollBar();
  const int visible = grid.model().visible_rows();
  EXPECT_EQ(bar->maximum(), (1 << 30) - visible);
  // The thumb at the end shows the last rows.
  bar->setValue(bar->maximum());
  EXPECT_EQ(grid.model().first_row(), size / 32 + 3 * static_cast<uint64_t>(visible) / 4 - visible);
  RowData row;
  grid.model().FetchRow(size / 32 - 1, &row);
  EXPECT_EQ(row.count, 32);
  EXPECT_EQ(row.data[31], 0x44);
  // Steps of the bar move whole rows in 64-bit arithmetic.
  grid.model().ScrollToRow(size / 64);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(grid.model().first_row(), size / 64 + 1);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(grid.model().first_row(), size / 64);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(grid.model().first_row(), size / 64 + visible / 2);
  grid.viewport()->repaint();
  grid.AttachDocument(nullptr, nullptr);
  std::filesystem::remove(path);
}

// Writes a screenshot of a realistic view when BYTELOOM_SCREENSHOT names a file.
TEST(ByteGrid, Screenshot) {
  const char* out = std::getenv("BYTELOOM_SCREENSHOT");
  if (!out) GTEST_SKIP() << "set BYTELOOM_SCREENSHOT to write the image";
  App();
  ByteGridStyle::Shared().hex_font.setStyleStrategy(QFont::PreferAntialias);
  ByteGridStyle::Shared().text_font.setStyleStrategy(QFont::PreferAntialias);
  VectorDocument doc;
  QFile f(QStringLiteral(BYTELOOM_SOURCE_DIR "/resources/samples/sample.png"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray content = f.readAll();
  doc.bytes.assign(content.begin(), content.end());
  doc.attrs.assign(doc.bytes.size(), 0);
  for (int i = 0x48; i < 0x50; ++i) doc.attrs[i] = kLayerInserted;
  for (int i = 0x70; i < 0x74; ++i) doc.attrs[i] = kLayerOverwritten;
  for (int i = 0xA0; i < 0xB0; ++i) doc.attrs[i] = kLayerBookmark;
  for (int i = 0xC4; i < 0xC8; ++i) doc.attrs[i] = kLayerHighlight;
  ByteGrid grid;
  grid.StyleChanged();
  grid.AttachDocument(&doc, &doc);
  grid.resize(1180, 420);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  grid.setFocus();
  grid.model().Select(0x2C * 8, 0x3A * 8);
  grid.model().SetCaret(0x3A * 8, true);
  QImage image = grid.grab().toImage();
  ASSERT_TRUE(image.save(QString::fromLocal8Bit(out)));
}

}  // namespace
}  // namespace bl::ui
