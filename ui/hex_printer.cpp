#include "ui/hex_printer.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <vector>

#include "ui/ui_text.h"

namespace bl::ui {
namespace {

struct PageLayout {
  QFont font;
  int line_height;
  int rows_per_page;
  QRect area;
};

PageLayout Layout(const HexPrintJob& job, QPainter& painter) {
  PageLayout l;
  l.font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  l.font.setPointSizeF(9);
  // Shrink the font until a whole row fits the width.
  const QRect area = painter.viewport();
  const int chars = 12 + job.bytes_per_row * 3 + 2 + job.bytes_per_row;
  for (int i = 0; i < 8; ++i) {
    QFontMetrics m(l.font, painter.device());
    if (m.horizontalAdvance(QString(chars, QChar('0'))) <= area.width()) break;
    l.font.setPointSizeF(l.font.pointSizeF() * 0.85);
  }
  QFontMetrics m(l.font, painter.device());
  l.line_height = m.lineSpacing();
  l.area = area;
  // Two lines of heading.
  l.rows_per_page = std::max(1, area.height() / l.line_height - 2);
  return l;
}

uint64_t RowCount(const HexPrintJob& job) {
  const uint64_t bpr = static_cast<uint64_t>(job.bytes_per_row);
  return job.end > job.start ? (job.end - job.start + bpr - 1) / bpr : 0;
}

QString RowText(const HexPrintJob& job, uint64_t position, const uint8_t* bytes, uint32_t count) {
  QString text = QStringLiteral("%1  ").arg(position, 10, 16, QChar('0')).toUpper();
  QString chars;
  for (int i = 0; i < job.bytes_per_row; ++i) {
    if (static_cast<uint32_t>(i) < count) {
      text += QStringLiteral("%1 ").arg(bytes[i], 2, 16, QChar('0')).toUpper();
      const uint8_t b = bytes[i];
      chars += b >= 0x20 && b < 0x7F ? QChar(b) : QChar('.');
    } else {
      text += QStringLiteral("   ");
    }
  }
  return text + QStringLiteral(" ") + chars;
}

}  // namespace

int HexPrintPageCount(const HexPrintJob& job, QPainter& painter) {
  const PageLayout l = Layout(job, painter);
  const uint64_t rows = RowCount(job);
  return static_cast<int>(
      std::max<uint64_t>(1, (rows + static_cast<uint64_t>(l.rows_per_page) - 1) /
                                static_cast<uint64_t>(l.rows_per_page)));
}

int PrintHex(const HexPrintJob& job, QPainter& painter, QPagedPaintDevice& device) {
  const PageLayout l = Layout(job, painter);
  const int pages = HexPrintPageCount(job, painter);
  const uint64_t rows = RowCount(job);
  std::vector<uint8_t> buffer(static_cast<size_t>(job.bytes_per_row));
  painter.setFont(l.font);
  uint64_t row = 0;
  for (int page = 0; page < pages; ++page) {
    if (page) device.newPage();
    int y = l.area.top() + l.line_height;
    const QString heading = UiText("lbl_print_Page").arg(job.title).arg(page + 1).arg(pages);
    painter.drawText(l.area.left(), y, heading);
    y += 2 * l.line_height;
    for (int r = 0; r < l.rows_per_page && row < rows; ++r, ++row) {
      const uint64_t position = job.start + row * static_cast<uint64_t>(job.bytes_per_row);
      const uint32_t want = static_cast<uint32_t>(
          std::min<uint64_t>(static_cast<uint64_t>(job.bytes_per_row), job.end - position));
      const uint32_t got = job.read ? job.read(position, buffer.data(), want) : 0;
      painter.drawText(l.area.left(), y, RowText(job, position, buffer.data(), got));
      y += l.line_height;
    }
  }
  return pages;
}

}  // namespace bl::ui
