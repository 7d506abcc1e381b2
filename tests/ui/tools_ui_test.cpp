// The file tools in the main window: the comparison with its panel and
// marks, the checksum dialog writing to the output panel, and the checks of
// every tool dialog, on real files with the window's questions answered by
// hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/app_state.h"
#include "app/registry.h"
#include "bytestore/change.h"
#include "hexview/qt/byte_grid.h"
#include "tests/support/qt_app.h"
#include "tests/ui/window_fixture.h"
#include "ui/compare_panel.h"
#include "ui/file_tool_dialogs.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/output_dock.h"
#include "ui/tools_controller.h"

namespace bl::ui {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
  Bytes b(n);
  std::mt19937 rng(seed);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

struct Window : test::WindowFixture {
  Window() : WindowFixture({"tools_ui_test", "tests-ui-tools", 1100, 800, QMessageBox::No, true}) {}
  MdiChild* Open(const std::string& name, const Bytes& bytes) {
    fs::path p = folder / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return window->OpenPath(QString::fromStdString(p.string()));
  }
  ToolsController& tools() { return window->tools(); }
};

QString Last(const QStringList& messages) {
  return messages.isEmpty() ? QString() : messages.back();
}

uint8_t AttrOf(MdiChild* child, uint64_t offset) {
  auto& model = child->grid()->model();
  hexview::RowData row;
  const uint64_t per_row = model.bytes_per_row();
  model.FetchRow(offset / per_row, &row);
  return row.attrs[offset % per_row];
}

TEST(ToolsWindow, BlockComparisonFillsThePanelAndRowsMoveBothViews) {
  Window w;
  Bytes base = Random(5000, 1);
  Bytes inserted = base;
  inserted.insert(inserted.begin() + 100, 10, 0xEE);
  MdiChild* a = w.Open("a.bin", inserted);
  MdiChild* b = w.Open("b.bin", base);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(w.tools().Compare(a, b, {}));
  ComparePanel& panel = w.tools().compare_panel();
  EXPECT_TRUE(panel.isVisible());
  ASSERT_EQ(panel.row_count(), 3);
  auto* list = panel.findChild<QTreeWidget*>();
  QStringList third;
  for (int c = 0; c < 6; ++c) third << list->topLevelItem(2)->text(c);
  EXPECT_EQ(third, (QStringList{"3", "Match", "110", "4,900", "100", "4,900"}));
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Difference");
  // The inserted bytes are marked as present on one side only.
  EXPECT_EQ(AttrOf(a, 105) & ByteAttr::kMark1, ByteAttr::kMark1);
  EXPECT_EQ(AttrOf(a, 99) & (ByteAttr::kMark0 | ByteAttr::kMark1), 0);

  panel.SelectRow(1);
  EXPECT_EQ(a->grid()->model().selection_start(), 100u * 8);
  EXPECT_EQ(a->grid()->model().selection_end(), 110u * 8);
  EXPECT_EQ(b->grid()->model().caret(), 100u * 8);
  panel.Walk(ComparePanel::Step::kLast);
  EXPECT_EQ(panel.current_row(), 2);
  EXPECT_EQ(b->grid()->model().selection_start(), 100u * 8);

  // Comparing a document with itself starts nothing.
  EXPECT_FALSE(w.tools().Compare(a, a, {}));
  EXPECT_EQ(Last(w.messages), "Both fields name the same document.");
  EXPECT_EQ(panel.row_count(), 3);
  // Compare Again runs the same comparison; the clear button empties the panel.
  panel.findChild<QToolButton*>("hint_Compare_Again")->click();
  EXPECT_EQ(panel.row_count(), 3);
  panel.findChild<QToolButton*>("hint_Clear_1")->click();
  EXPECT_EQ(panel.row_count(), 0);
}

TEST(ToolsWindow, ByteByByteMarksWalkAndEndWithTheDocument) {
  Window w;
  Bytes base = Random(4000, 2);
  Bytes changed(base.begin(), base.begin() + 3990);  // the last 10 bytes only the first has
  for (size_t at : {70, 3000}) changed.at(at) ^= 1;
  MdiChild* a = w.Open("a.bin", base);
  MdiChild* b = w.Open("b.bin", changed);
  ASSERT_TRUE(w.tools().Compare(a, b, {true, 4096, 4}));
  EXPECT_EQ(AttrOf(a, 70) & ByteAttr::kMark0, ByteAttr::kMark0);
  EXPECT_EQ(AttrOf(b, 70) & ByteAttr::kMark0, ByteAttr::kMark0);
  EXPECT_EQ(AttrOf(a, 71) & ByteAttr::kMark0, 0);
  EXPECT_EQ(AttrOf(a, 3995) & ByteAttr::kMark1, ByteAttr::kMark1);  // only the first has it

  // An edit in one view changes the partner's marks.
  a->grid()->setFocus();
  a->grid()->model().SetCaret(71 * 8);
  QTest::keyClicks(a->grid(), QString::asprintf("%02X", changed[71] ^ 0xFF));
  QApplication::processEvents();
  EXPECT_EQ(AttrOf(b, 71) & ByteAttr::kMark0, ByteAttr::kMark0);

  ComparePanel& panel = w.tools().compare_panel();
  panel.Walk(ComparePanel::Step::kFirst);
  EXPECT_EQ(a->grid()->model().selection_start(), 70u * 8);
  panel.Walk(ComparePanel::Step::kNext);
  EXPECT_EQ(b->grid()->model().selection_start(), 71u * 8);  // the byte typed over
  panel.Walk(ComparePanel::Step::kNext);
  EXPECT_EQ(b->grid()->model().selection_start(), 3000u * 8);
  panel.Walk(ComparePanel::Step::kLast);
  EXPECT_EQ(a->grid()->model().selection_start(), 3999u * 8);
  panel.Walk(ComparePanel::Step::kNext);
  EXPECT_EQ(Last(w.messages), "No more differences.");

  // Synchronised scrolling follows the partner.
  w.window->RunCommand(uint32_t{kCmdSynchronizedScroll} << 16);
  a->grid()->model().ScrollToRow(100);
  QApplication::processEvents();
  EXPECT_EQ(b->grid()->model().first_row(), a->grid()->model().first_row());

  // Closing one document ends the pair; the other view loses its marks.
  b->CloseWindow();
  QApplication::processEvents();
  EXPECT_FALSE(w.tools().pair().active());
  EXPECT_EQ(AttrOf(a, 70) & ByteAttr::kMark0, 0);
}

// Runs fn on the modal dialog that the next command opens.
template <class Dialog, class Fn>
void OnDialog(Fn fn) {
  QTimer::singleShot(0, [fn] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    fn(*dialog);
    if (dialog->isVisible()) dialog->reject();
  });
}

TEST(ToolsWindow, ChecksumsOfTheSelectionGoToTheOutputPanel) {
  Window w;
  MdiChild* a = w.Open("d.bin", Bytes{'x', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'y'});
  a->grid()->model().Select(8, 80);
  OnDialog<ChecksumDialog>([](ChecksumDialog& d) {
    EXPECT_TRUE(d.input_button(ChecksumDialog::Input::kSelection)->isChecked());
    d.algorithms()->topLevelItem(4)->setCheckState(0, Qt::Checked);   // CRC-32 IEEE
    d.algorithms()->topLevelItem(15)->setCheckState(0, Qt::Checked);  // MD-5
    d.compare_field()->setText("cbf43926");
    d.accept();
  });
  w.tools().CalculateChecksum();
  EXPECT_TRUE(w.tools().output().isVisible());
  const QString fname = QString::fromStdString((w.folder / "d.bin").string());
  EXPECT_EQ(w.tools().output().PlainText(),
            "File name: " + fname +
                "\nCRC-32 IEEE (0x04C11DB7): CBF43926\nMD-5: 25F9E794323B453885F5181F1B624D0B\n"
                "The checksum cbf43926 matches.");
  w.window->RunCommand(uint32_t{kCmdClearOutput} << 16);
  EXPECT_TRUE(w.tools().output().PlainText().isEmpty());
}

TEST(ToolsWindow, SplitAndConcatenateRunAndTheSplitDialogRemembersItsFields) {
  Window w;
  MdiChild* a = w.Open("s.bin", Random(10000, 7));
  ASSERT_TRUE(a);
  const QString dir = QString::fromStdString((w.folder / "parts").string());
  fs::create_directories(w.folder / "parts");
  OnDialog<SplitDialog>([&](SplitDialog& d) {
    EXPECT_EQ(d.file_field()->text(), QString::fromStdString((w.folder / "s.bin").string()));
    d.folder_field()->setCurrentText(dir);
    d.base_field()->setText("p");
    d.size_field()->setCurrentText("3");
    d.unit_field()->setCurrentIndex(1);  // KB
    d.accept();
  });
  w.tools().SplitFile();
  EXPECT_EQ(fs::file_size(w.folder / "parts" / "p_1"), 3072u);
  EXPECT_EQ(fs::file_size(w.folder / "parts" / "p_4"), 10000u - 3 * 3072);
  // The next time the dialog shows the folder, the size and the unit used.
  OnDialog<SplitDialog>([&](SplitDialog& d) {
    EXPECT_EQ(d.folder_field()->currentText(), dir);
    EXPECT_EQ(d.size_field()->currentText(), "3");
    EXPECT_EQ(d.unit_field()->currentIndex(), 1);
  });
  w.tools().SplitFile();

  const std::string out = (w.folder / "joined.bin").string();
  OnDialog<ConcatDialog>([&](ConcatDialog& d) {
    for (const char* part : {"p_1", "p_2", "p_3", "p_4"}) {
      d.AddFiles({QString::fromStdString((w.folder / "parts" / part).string())});
    }
    d.output_field()->setText(QString::fromStdString(out));
    d.accept();
  });
  w.tools().ConcatenateFiles();
  std::ifstream joined(out, std::ios::binary), source(w.folder / "s.bin", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(joined), {}),
            Bytes(std::istreambuf_iterator<char>(source), {}));
}

TEST(ToolsWindow, DialogChecksShowTheirMessages) {
  Window w;
  {
    CompareDialog d(w.window.get(), {"a", "b"}, {}, {});
    struct Case {
      QString buffer, min, message;
    };
    const Case cases[] = {
        {"7", "4", "The look-ahead buffer size must be a whole number from 8 to 1048576."},
        {"1048577", "4", "The look-ahead buffer size must be a whole number from 8 to 1048576."},
        {"x", "4", "The look-ahead buffer size must be a whole number from 8 to 1048576."},
        {"4096", "1025", "The minimal match must be a whole number not above 1024."},
    };
    for (const Case& c : cases) {
      d.buffer_field()->setText(c.buffer);
      d.min_field()->setText(c.min);
      d.accept();
      EXPECT_EQ(Last(w.messages), c.message);
      EXPECT_NE(d.result(), QDialog::Accepted);
    }
    // Byte by byte needs neither field.
    d.byte_mode()->setChecked(true);
    EXPECT_FALSE(d.buffer_field()->isEnabled());
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  {
    ChecksumDialog d(w.window.get(), false, false, checksum::CustomCrcSettings::Defaults(), {});
    d.accept();
    EXPECT_EQ(Last(w.messages), "Choose at least one algorithm.");
    d.SelectAll();
    d.compare_field()->setText("ABC");
    d.accept();
    EXPECT_EQ(Last(w.messages), "Enter the checksum as pairs of hex digits.");
    EXPECT_NE(d.result(), QDialog::Accepted);
  }
  {
    fs::path source = w.folder / "s.bin";
    std::ofstream(source, std::ios::binary) << std::string(10000, 'q');
    std::ofstream(w.folder / "p_1") << "old";
    SplitDialog d(w.window.get(), QString::fromStdString(source.string()), {}, {}, 0);
    struct Case {
      QString folder, base, size, message;
    };
    const QString dir = QString::fromStdString(w.folder.string());
    const Case cases[] = {
        {"", "p", "3000", "Enter the output folder."},
        {dir, "", "3000", "Enter the base name of the parts."},
        {dir, "p", "0", "Enter the size of a part as a whole number above 0."},
        {dir, "p", "1", "The part size is too small: a file can be split into at most 1024 parts."},
        {dir, "p", "3000",
         "1 of the files to write already exist, the first is \"" + dir +
             "/p_1\". Overwrite them?"},
    };
    for (const Case& c : cases) {
      d.folder_field()->setCurrentText(c.folder);
      d.base_field()->setText(c.base);
      d.size_field()->setCurrentText(c.size);
      d.accept();
      EXPECT_EQ(Last(w.messages), c.message);
      EXPECT_NE(d.result(), QDialog::Accepted);
    }
    w.answers.push_back(QMessageBox::Yes);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.plan().count, 4u);
  }
  {
    ConcatDialog d(w.window.get());
    d.accept();
    EXPECT_EQ(Last(w.messages), "Add the files to concatenate.");
    d.AddFiles({QString::fromStdString((w.folder / "s.bin").string())});
    d.accept();
    EXPECT_EQ(Last(w.messages), "Enter the name of the output file.");
    d.output_field()->setText(QString::fromStdString((w.folder / "s.bin").string()));
    d.accept();
    EXPECT_EQ(Last(w.messages), "The output would overwrite one of the input files.");
  }
}

TEST(ToolsWindow, Screenshot) {
  Window w;
  Bytes base = Random(3000, 5);
  Bytes other = base;
  other.insert(other.begin() + 64, 16, 0xEE);
  other[700] ^= 0xFF;
  MdiChild* a = w.Open("first.bin", base);
  MdiChild* b = w.Open("second.bin", other);
  w.window->RunCommand(uint32_t{kCmdTileVertical} << 16);
  ASSERT_TRUE(w.tools().Compare(a, b, {}));
  w.tools().output().AppendLine("File name: first.bin", Emphasis::kNormal);
  w.tools().output().AppendLine("CRC-32 IEEE (0x04C11DB7): 1234ABCD", Emphasis::kStrong);
  w.tools().output().AppendLine("The checksum 1234abcd matches.", Emphasis::kMatch);
  w.tools().output().show();
  w.tools().compare_panel().SelectRow(1);
  QApplication::processEvents();
  QImage image = w.window->grab().toImage();
  EXPECT_TRUE(image.save(QString::fromStdString((w.folder / "tools.png").string())));
  // The dialogs as they first appear.
  CompareDialog compare(w.window.get(), {"first.bin", "second.bin"}, {}, {});
  ChecksumDialog checksum(w.window.get(), true, true, checksum::CustomCrcSettings::Defaults(),
                          {"CRC-32 IEEE (0x04C11DB7)"});
  CrcDialog crc(w.window.get(), 16, checksum::CustomCrcSettings::Default16());
  SplitDialog split(w.window.get(), "/tmp/data.bin", {"/tmp/parts"}, {"1"}, 2);
  ConcatDialog concat(w.window.get());
  concat.AddFiles({"/tmp/a.bin", "/tmp/b.bin"});
  const std::pair<QDialog*, const char*> dialogs[] = {{&compare, "compare"},
                                                      {&checksum, "checksum"},
                                                      {&crc, "crc"},
                                                      {&split, "split"},
                                                      {&concat, "concat"}};
  for (const auto& [dialog, name] : dialogs) {
    dialog->show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->grab().save(
        QString::fromStdString((w.folder / (std::string(name) + ".png")).string())));
    dialog->hide();
  }
}

}  // namespace
}  // namespace bl::ui
