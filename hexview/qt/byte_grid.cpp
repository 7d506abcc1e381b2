#include "hexview/qt/byte_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <array>

#include "base/command_numbers.h"
#include "base/error.h"
#include "hexview/charset.h"
#include "hexview/qt/bytes_per_row_dialog.h"
#include "hexview/qt/clipboard_mime.h"
#include "hexview/qt/view_keys.h"
#include "hexview/qt/view_text.h"

namespace bl::ui {

using namespace bl::hexview;

namespace {

QColor ToQColor(Rgb c) {
  return QColor(c.r, c.g, c.b);
}

// The settings record shared by all views of the process until an owner keeps them.
ViewSettingsRecord& SharedSettings() {
  static ViewSettingsRecord record;
  return record;
}

MouseButton ToButton(Qt::MouseButton b) {
  if (b == Qt::RightButton) return MouseButton::kRight;
  if (b == Qt::MiddleButton) return MouseButton::kMiddle;
  return MouseButton::kLeft;
}

}  // namespace

ByteGridStyle& ByteGridStyle::Shared() {
  static ByteGridStyle style = [] {
    ByteGridStyle s;
    s.hex_font = QFont(QStringLiteral("DejaVu Sans Mono"), 10);
    s.hex_font.setStyleHint(QFont::Monospace);
    s.hex_font.setFixedPitch(true);
    s.text_font = s.hex_font;
    if (QGuiApplication::instance()) {
      QColor shadow = QGuiApplication::palette().color(QPalette::Dark);
      s.colors.SetSlot(kSeparator,
                       {static_cast<uint8_t>(shadow.red()), static_cast<uint8_t>(shadow.green()),
                        static_cast<uint8_t>(shadow.blue())});
    }
    return s;
  }();
  return style;
}

// Without an owner: beeps, and keeps the settings for all views of the process.
class ByteGrid::DefaultOwner : public HexViewOwner {
 public:
  ViewSettings FetchSettings(bool popup) override {
    return popup ? SharedSettings().popup : SharedSettings().document;
  }
  void StoreSettings(bool popup, const ViewSettings& s) override {
    (popup ? SharedSettings().popup : SharedSettings().document) = s;
  }
  void Beep(BeepKind) override { QApplication::beep(); }
};

// Glyphs of one colour and font, drawn with one call per frame.
struct ByteGrid::GlyphBatch {
  QList<quint32> glyphs;
  QList<QPointF> positions;
};

ByteGrid::ByteGrid(QWidget* parent, bool popup)
    : QAbstractScrollArea(parent), model_(popup), default_owner_(std::make_unique<DefaultOwner>()) {
  setObjectName(QStringLiteral("ZBByteGrid"));
  // A popup view never takes the focus: it tells its owner of clicks.
  setFocusPolicy(popup ? Qt::NoFocus : Qt::StrongFocus);
  if (popup) setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &ByteGrid::OnVerticalAction);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ByteGrid::OnVerticalValue);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ByteGrid::OnHorizontalValue);
  model_.SetOwner(default_owner_.get());
  model_.SetDisplay(this);
  model_.ReloadSettings();
  UpdateMetrics();
}

ByteGrid::~ByteGrid() {
  model_.SetDisplay(nullptr);
}

void ByteGrid::SetOwner(HexViewOwner* owner) {
  model_.SetOwner(owner ? owner : default_owner_.get());
  model_.ReloadSettings();
}

void ByteGrid::AttachDocument(ByteSource* source, ViewEditor* editor) {
  model_.AttachDocument(source, editor);
  model_.Resize(viewport()->width(), viewport()->height());
}

void ByteGrid::StyleChanged() {
  UpdateMetrics();
  viewport()->update();
}

void ByteGrid::UpdateMetrics() {
  const ByteGridStyle& style = ByteGridStyle::Shared();
  QFontMetrics hm(style.hex_font), tm(style.text_font);
  hex_raw_ = QRawFont::fromFont(style.hex_font);
  text_raw_ = QRawFont::fromFont(style.text_font);
  hex_glyphs_.assign(0x10000, UINT32_MAX);
  text_glyphs_.assign(0x10000, UINT32_MAX);
  CellMetrics m;
  m.hex_cell = std::max(hm.horizontalAdvance(QLatin1Char('0')), 1);
  m.text_cell = std::max(tm.horizontalAdvance(QLatin1Char('W')), 1);
  m.row_height = std::max(hm.height(), tm.height()) + 1;
  m.header_height = m.row_height + 2;
  m.band_height = 4;
  int extra_hex = (m.row_height - hm.height()) / 2, extra_text = (m.row_height - tm.height()) / 2;
  hex_ascent_ = hm.ascent() + extra_hex;
  text_ascent_ = tm.ascent() + extra_text;
  model_.SetMetrics(m);
}

quint32 ByteGrid::Glyph(const QRawFont& font, std::vector<quint32>& cache, char16_t unit) {
  quint32& g = cache[unit];
  if (g == UINT32_MAX) {
    QList<quint32> indexes = font.glyphIndexesForString(QString(QChar(unit)));
    g = indexes.isEmpty() ? 0 : indexes[0];
  }
  return g;
}

// ---------------------------------------------------------------------------
// Painting

void ByteGrid::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  Paint(p, e->rect());
}

void ByteGrid::Paint(QPainter& p, const QRect& update) {
  const ByteGridStyle& style = ByteGridStyle::Shared();
  const ColorTable& colors = style.colors;
  auto slot = [&](int i) { return ToQColor(colors.slot(i)); };
  const QColor window = slot(kWindow);
  if (!model_.attached() || update.isEmpty()) {
    p.fillRect(update, window);
    return;
  }
  const Geometry& g = model_.geometry();
  const CellMetrics& m = g.cells;
  const ViewSettings& s = model_.settings();
  const int dx = -model_.h_offset();
  const int width = std::max(update.right() + 1, model_.width());
  const int bpr = g.bytes_per_row;
  const QColor separator = slot(kSeparator);

  std::array<GlyphBatch, kColorSlotCount> hex_batches, text_batches;
  struct Slow {
    QPointF at;
    char16_t unit;
    int slot;
  };
  std::vector<Slow> slow;
  auto hex_text = [&](int x, int baseline, const char* chars, int n, int color) {
    GlyphBatch& b = hex_batches[color];
    for (int k = 0; k < n; ++k) {
      b.glyphs.push_back(Glyph(hex_raw_, hex_glyphs_, static_cast<unsigned char>(chars[k])));
      b.positions.push_back(QPointF(x + k * m.hex_cell, baseline));
    }
  };
  auto text_char = [&](int x, int baseline, char16_t unit, int color) {
    quint32 glyph = Glyph(text_raw_, text_glyphs_, unit);
    if (glyph == 0) {
      slow.push_back({QPointF(x, baseline), unit, color});
      return;
    }
    text_batches[color].glyphs.push_back(glyph);
    text_batches[color].positions.push_back(QPointF(x, baseline));
  };
  auto vline = [&](int x, int top, int bottom) {
    if (bottom > top) p.fillRect(QRect(x + dx - 1, top, 1, bottom - top), separator);
  };
  const int rows_top = m.rows_top();

  // Header: labels of the byte positions and the binary-column button.
  if (update.top() < m.header_height) {
    p.fillRect(QRect(0, 0, width, m.header_height), slot(kTitleBackground));
    int baseline = hex_ascent_ + 1;
    // The button over the address column: a box, filled while the binary column shows.
    int box = std::min(m.header_height - 6, 2 * m.hex_cell);
    QRect button(g.address.right - box - m.hex_cell + dx, (m.header_height - box) / 2, box, box);
    p.fillRect(button, s.binary_column ? slot(kTitle) : slot(kTitleBackground));
    p.setPen(slot(kTitle));
    p.drawRect(button.adjusted(0, 0, -1, -1));
    for (int i = 0; i < bpr; ++i) {
      std::string two = HeaderLabel(i, s.address_format, s.lower_case, false);
      if (g.binary_shown)
        hex_text(g.BinaryByteX(i) + 3 * m.hex_cell + dx, baseline, two.data(), 2, kTitle);
      hex_text(g.HexByteX(i) + dx, baseline, two.data(), 2, kTitle);
      std::string one = HeaderLabel(i, s.address_format, s.lower_case, true);
      text_char(g.CharByteX(i) + dx, text_ascent_ + 1, static_cast<char16_t>(one[0]), kTitle);
    }
    vline(g.address.right, 0, m.header_height);
    if (g.binary_shown) vline(g.binary.right, 0, m.header_height);
    vline(g.hex.right, 0, m.header_height);
    vline(g.chars.right, 0, m.header_height);
    p.fillRect(QRect(0, m.header_height - 1, width, 1), separator);
  }

  // The band under the header.
  if (update.top() < rows_top && update.bottom() >= m.header_height) {
    QRect band(0, m.header_height, width, m.band_height);
    p.fillRect(band, window);
    if (model_.total_rows() > 0) {
      p.fillRect(QRect(dx, m.header_height, g.address.right, m.band_height),
                 slot(kAddressBackground));
      if (!model_.popup()) vline(g.address.right, m.header_height, rows_top);
      if (g.binary_shown) vline(g.binary.right, m.header_height, rows_top);
      vline(g.hex.right, m.header_height, rows_top);
      vline(g.chars.right, m.header_height, rows_top);
    }
  }

  // Rows.
  if (update.bottom() >= rows_top) {
    const uint64_t first_row = model_.first_row();
    const int top = std::max(update.top(), rows_top);
    const int bottom = update.bottom();
    uint64_t row_a = first_row + static_cast<uint64_t>((top - rows_top) / m.row_height);
    uint64_t row_b = first_row + static_cast<uint64_t>((bottom - rows_top) / m.row_height);
    QRect area(update.left(), top, update.width(), bottom - top + 1);
    p.fillRect(area, window);
    p.fillRect(QRect(dx, top, g.address.right, bottom - top + 1), slot(kAddressBackground));

    const uint64_t caret = model_.caret();
    const uint64_t caret_row = model_.RowOfBit(caret);
    const uint64_t caret_byte = caret / 8;
    const uint64_t sel_first = model_.selected_first_byte(), sel_end = model_.selected_end_byte();
    const bool selection = model_.has_selection();
    std::vector<QRect> borders;
    RowData rd;
    CharCell cells[kMaxBytesPerRow];
    QColor backs[kMaxBytesPerRow];
    const uint64_t total_rows = model_.total_rows();
    for (uint64_t row = row_a; row <= row_b; ++row) {
      int y = rows_top + static_cast<int>(row - first_row) * m.row_height;
      if (row >= total_rows && (row != caret_row || total_rows == 0)) break;
      std::string address = FormatAddress(s.address_format, s.lower_case, g.address_digits,
                                          model_.base_offset(), row, bpr);
      model_.FetchRow(row, &rd);
      if (rd.count == 0 && (row != caret_row || total_rows == 0)) continue;
      hex_text(m.hex_cell + dx, y + hex_ascent_, address.data(), static_cast<int>(address.size()),
               kAddress);
      int n = rd.count;
      DecodeCharacters(s.character_set, {rd.data, static_cast<size_t>(n)},
                       {cells, static_cast<size_t>(n)});
      bool on_caret_row = row == caret_row;
      for (int i = 0; i < n; ++i) {
        uint64_t b = rd.first_byte + static_cast<uint64_t>(i);
        if (rd.Unreadable(i))
          backs[i] = window;
        else if (rd.mask[i])
          backs[i] = ToQColor(colors.Background(rd.mask[i]));
        else if (b == caret_byte)
          backs[i] = slot(kCurrentChar);
        else if (on_caret_row)
          backs[i] = slot(kCurrentLine);
        else
          backs[i] = window;
      }
      // Backgrounds, one rectangle per run of equal colour in each column.
      auto fill_runs = [&](auto byte_x, int cell_width) {
        int i = 0;
        while (i < n) {
          int j = i;
          while (j + 1 < n && backs[j + 1] == backs[i]) ++j;
          if (backs[i] != window) {
            int x0 = byte_x(i), x1 = byte_x(j) + cell_width;
            p.fillRect(QRect(x0 + dx, y, x1 - x0, m.row_height), backs[i]);
          }
          i = j + 1;
        }
      };
      if (g.binary_shown) fill_runs([&](int i) { return g.BinaryByteX(i); }, 8 * m.hex_cell);
      fill_runs([&](int i) { return g.HexByteX(i); }, 2 * m.hex_cell);
      fill_runs([&](int i) { return g.CharByteX(i); }, m.text_cell);
      if (on_caret_row) {
        // The caret's row beyond the rd keeps the current-line colour up to the row's end.
        int from = n;
        if (from < bpr) {
          p.fillRect(QRect(g.HexByteX(from) + dx, y, g.hex.right - m.hex_cell - g.HexByteX(from),
                           m.row_height),
                     slot(kCurrentLine));
        }
      }
      // Text.
      for (int i = 0; i < n; ++i) {
        char digits[8];
        if (rd.Unreadable(i)) {
          std::memset(digits, '-', sizeof digits);
          if (g.binary_shown) hex_text(g.BinaryByteX(i) + dx, y + hex_ascent_, digits, 8, kValue00);
          hex_text(g.HexByteX(i) + dx, y + hex_ascent_, digits, 2, kValue00);
          text_char(g.CharByteX(i) + dx, y + text_ascent_, u'-', kControls);
          continue;
        }
        int value_slot = ValueSlot(rd.data[i]);
        if (g.binary_shown) {
          BinaryByte(rd.data[i], digits);
          hex_text(g.BinaryByteX(i) + dx, y + hex_ascent_, digits, 8, value_slot);
        }
        HexByte(rd.data[i], s.lower_case, digits);
        hex_text(g.HexByteX(i) + dx, y + hex_ascent_, digits, 2, value_slot);
        if (cells[i].width > 0 && cells[i].unit != 0)
          text_char(g.CharByteX(i) + dx, y + text_ascent_, cells[i].unit, ClassSlot(cells[i].cls));
      }
      // The selection border: left and right at the ends of the row's run,
      // top and bottom where the neighbouring row is not selected.
      if (selection) {
        int i0 = -1, i1 = -1;
        for (int i = 0; i < n; ++i) {
          if (rd.mask[i] & kLayerSelection) {
            if (i0 < 0) i0 = i;
            i1 = i;
          }
        }
        if (i0 >= 0) {
          auto border = [&](int left, int right) {
            borders.push_back(QRect(left + dx, y, 1, m.row_height));
            borders.push_back(QRect(right + dx - 1, y, 1, m.row_height));
            for (int i = i0; i <= i1; ++i) {
              uint64_t b = rd.first_byte + static_cast<uint64_t>(i);
              int x0 = left + (right - left) * (i - i0) / (i1 - i0 + 1);
              int x1 = left + (right - left) * (i - i0 + 1) / (i1 - i0 + 1);
              if (b < sel_first + static_cast<uint64_t>(bpr))
                borders.push_back(QRect(x0 + dx, y, x1 - x0, 1));
              if (b + static_cast<uint64_t>(bpr) >= sel_end)
                borders.push_back(QRect(x0 + dx, y + m.row_height - 1, x1 - x0, 1));
            }
          };
          border(g.HexByteX(i0), g.HexByteX(i1) + 2 * m.hex_cell);
          border(g.CharByteX(i0), g.CharByteX(i1) + m.text_cell);
          if (g.binary_shown) border(g.BinaryByteX(i0), g.BinaryByteX(i1) + 8 * m.hex_cell);
        }
      }
    }
    if (!model_.popup()) vline(g.address.right, top, bottom + 1);
    if (g.binary_shown) vline(g.binary.right, top, bottom + 1);
    vline(g.hex.right, top, bottom + 1);
    vline(g.chars.right, top, bottom + 1);
    QColor border_color = slot(kSelBorder);
    for (const QRect& r : borders) p.fillRect(r, border_color);
  }

  // The glyphs: one run per colour and font.
  auto flush = [&](std::array<GlyphBatch, kColorSlotCount>& batches, const QRawFont& font) {
    for (int c = 0; c < kColorSlotCount; ++c) {
      GlyphBatch& b = batches[c];
      if (b.glyphs.isEmpty()) continue;
      QGlyphRun run;
      run.setRawFont(font);
      run.setGlyphIndexes(b.glyphs);
      run.setPositions(b.positions);
      p.setPen(slot(c));
      p.drawGlyphRun(QPointF(0, 0), run);
    }
  };
  flush(hex_batches, hex_raw_);
  flush(text_batches, text_raw_);
  if (!slow.empty()) {
    p.setFont(style.text_font);
    for (const Slow& c : slow) {
      p.setPen(slot(c.slot));
      p.drawText(c.at, QString(QChar(c.unit)));
    }
  }

  // Where a dragged selection would go: a bar before the target byte in the
  // hex and the character columns.
  if (std::optional<uint64_t> drop = model_.drop_target()) {
    const uint64_t row = *drop / static_cast<uint64_t>(model_.bytes_per_row());
    if (row >= model_.first_row()) {
      const int i = static_cast<int>(*drop % static_cast<uint64_t>(model_.bytes_per_row()));
      const int y = g.cells.rows_top() + static_cast<int>(row - model_.first_row()) * m.row_height;
      const QColor ink = slot(kSelBorder);
      for (int x : {g.HexByteX(i) - 1, g.CharByteX(i) - 1})
        p.fillRect(QRect(x + dx, y, 2, m.row_height), ink);
    }
  }

  // The caret, while the view has the focus.
  if (model_.has_focus()) {
    QRect caret_rect = CaretRectPx();
    if (caret_rect.isValid() && caret_rect.intersects(update)) {
      if (model_.insert_mode()) {
        p.fillRect(caret_rect, Qt::black);
      } else {
        p.fillRect(QRect(caret_rect.left(), caret_rect.bottom() - 1, caret_rect.width(), 2),
                   Qt::black);
      }
    }
  }
}

QRect ByteGrid::CaretRectPx() const {
  CaretRect r = model_.CaretPlace();
  if (!r.visible) return {};
  return QRect(r.x, r.y, r.width, r.height);
}

// ---------------------------------------------------------------------------
// HexViewDisplay

void ByteGrid::RepaintAll() {
  viewport()->update();
}

void ByteGrid::RepaintRows(uint64_t first, uint64_t last) {
  const CellMetrics& m = model_.geometry().cells;
  uint64_t top_row = model_.first_row();
  uint64_t bottom_row = top_row + static_cast<uint64_t>(model_.visible_rows());
  if (last < top_row || first > bottom_row) return;
  uint64_t a = std::max(first, top_row), b = std::min(last, bottom_row);
  int y0 = m.rows_top() + static_cast<int>(a - top_row) * m.row_height;
  int y1 = m.rows_top() + static_cast<int>(b - top_row + 1) * m.row_height;
  viewport()->update(QRect(0, y0, viewport()->width(), y1 - y0));
}

void ByteGrid::RowsScrolled(int64_t delta) {
  const CellMetrics& m = model_.geometry().cells;
  if (delta != 0 && std::abs(delta) < model_.visible_rows()) {
    QRect rows(0, m.rows_top(), viewport()->width(), viewport()->height() - m.rows_top());
    viewport()->scroll(0, static_cast<int>(-delta) * m.row_height, rows);
  } else {
    viewport()->update();
  }
}

void ByteGrid::ScrollBarsChanged() {
  syncing_bars_ = true;
  ScrollBarInfo v = model_.VerticalBar();
  verticalScrollBar()->setRange(0, v.shown ? v.maximum : 0);
  verticalScrollBar()->setPageStep(std::max(v.page, 1));
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setValue(v.value);
  ScrollBarInfo h = model_.HorizontalBar();
  horizontalScrollBar()->setRange(0, h.shown ? h.maximum : 0);
  horizontalScrollBar()->setPageStep(std::max(h.page / 2, 1));
  horizontalScrollBar()->setSingleStep(std::max(model_.geometry().cells.hex_cell, 1));
  horizontalScrollBar()->setValue(h.value);
  syncing_bars_ = false;
}

void ByteGrid::CaretChanged() {
  QRect now = CaretRectPx();
  if (last_caret_.isValid()) viewport()->update(last_caret_);
  if (now.isValid()) viewport()->update(now);
  last_caret_ = now;
}

void ByteGrid::SetTimer(bool on) {
  if (on)
    timer_.start(50, this);
  else
    timer_.stop();
}

void ByteGrid::OnVerticalAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      model_.ScrollLines(1);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      model_.ScrollLines(-1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      model_.ScrollPages(1);
      break;
    case QAbstractSlider::SliderPageStepSub:
      model_.ScrollPages(-1);
      break;
    default:
      return;
  }
  // Whole rows in 64-bit arithmetic: the bar only follows the model.
  verticalScrollBar()->setSliderPosition(model_.VerticalBar().value);
}

void ByteGrid::OnVerticalValue(int value) {
  if (syncing_bars_ || value == model_.VerticalBar().value) return;
  model_.ThumbTrack(value);
}

void ByteGrid::OnHorizontalValue(int value) {
  if (syncing_bars_) return;
  model_.ScrollHorizontalTo(value);
}

void ByteGrid::scrollContentsBy(int, int) {}

// ---------------------------------------------------------------------------
// Input

bool ByteGrid::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

bool ByteGrid::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    // The hint of the binary-column button in the header.
    auto* help = static_cast<QHelpEvent*>(e);
    if (model_.HitTest(help->pos().x(), help->pos().y()).area == HitArea::kBinaryButton)
      QToolTip::showText(help->globalPos(), ViewText("hint_hex_Toggle_Binary_Column"), viewport());
    else
      QToolTip::hideText();
    return true;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

void ByteGrid::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  model_.Resize(viewport()->width(), viewport()->height());
}

void ByteGrid::keyPressEvent(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  bool shift = e->modifiers() & Qt::ShiftModifier;
  uint16_t key = e->key() == Qt::Key_Backtab
                     ? uint16_t{kKeyTab}
                     : VirtualKeyFromQt(e->key(), e->modifiers() & Qt::KeypadModifier);
  if (e->key() == Qt::Key_Backtab) shift = true;
  if (key == kKeyEscape) model_.CaptureLost();
  if (key != 0) model_.KeyDown({key, ctrl, shift});
  // Characters: the printable ones and Tab, Enter, Backspace, Escape (which
  // the model types with Shift and otherwise ignores); never for the moving
  // and editing keys.
  char32_t ch = 0;
  switch (key) {
    case kKeyTab:
      ch = '\t';
      break;
    case kKeyReturn:
      ch = '\r';
      break;
    case kKeyBack:
      ch = 0x08;
      break;
    case kKeyEscape:
      ch = 0x1B;
      break;
    case kKeyPageUp:
    case kKeyPageDown:
    case kKeyEnd:
    case kKeyHome:
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown:
    case kKeyInsert:
    case kKeyDelete:
      break;
    default:
      if (!e->text().isEmpty()) ch = e->text().at(0).unicode();
      break;
  }
  if (ch != 0) model_.Character(ch, ctrl, shift);
  e->accept();
}

void ByteGrid::mousePressEvent(QMouseEvent* e) {
  if (!model_.popup()) setFocus(Qt::MouseFocusReason);
  QPoint pos = e->position().toPoint();
  model_.MouseDown(pos.x(), pos.y(), ToButton(e->button()), e->modifiers() & Qt::ControlModifier,
                   e->modifiers() & Qt::ShiftModifier);
}

void ByteGrid::mouseMoveEvent(QMouseEvent* e) {
  QPoint pos = e->position().toPoint();
  if (e->buttons() & Qt::LeftButton)
    model_.MouseMove(pos.x(), pos.y(), e->modifiers() & Qt::ControlModifier,
                     e->modifiers() & Qt::ShiftModifier);
  switch (model_.CursorAt(pos.x(), pos.y())) {
    case CursorShape::kIBeam:
      viewport()->setCursor(Qt::IBeamCursor);
      break;
    case CursorShape::kSizeHorizontal:
      viewport()->setCursor(Qt::SizeHorCursor);
      break;
    default:
      viewport()->setCursor(Qt::ArrowCursor);
      break;
  }
}

void ByteGrid::mouseReleaseEvent(QMouseEvent* e) {
  QPoint pos = e->position().toPoint();
  HexViewModel::MenuRequest menu =
      model_.MouseUp(pos.x(), pos.y(), ToButton(e->button()), e->modifiers() & Qt::ControlModifier,
                     e->modifiers() & Qt::ShiftModifier);
  if (!menu.show_view_menu) return;
  if (menu.area == MenuArea::kData)
    ShowDataMenu(QPoint(menu.x, menu.y));
  else
    ShowViewMenu(QPoint(menu.x, menu.y), menu.area, menu.column);
}

void ByteGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  QPoint pos = e->position().toPoint();
  model_.DoubleClick(pos.x(), pos.y());
}

void ByteGrid::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  const int sideways = e->angleDelta().x();
  if (delta != 0) model_.Wheel(delta, e->modifiers() & Qt::ControlModifier);
  if (sideways != 0) model_.ScrollHorizontalLines(-3 * sideways / 120);
  e->accept();
}

void ByteGrid::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  model_.FocusIn();
}

void ByteGrid::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  model_.CaptureLost();
  model_.FocusOut();
}

void ByteGrid::timerEvent(QTimerEvent* e) {
  if (e->timerId() != timer_.timerId()) {
    QAbstractScrollArea::timerEvent(e);
    return;
  }
  QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
  model_.TimerTick(pos.x(), pos.y());
}

void ByteGrid::ShowViewMenu(const QPoint& pos, MenuArea area, int column) {
  QMenu root(this);
  std::vector<QMenu*> stack{&root};
  for (const MenuItem& item : model_.ViewMenu(area, column)) {
    QMenu* menu = stack.back();
    switch (item.kind) {
      case MenuItem::kSeparator:
        menu->addSeparator();
        break;
      case MenuItem::kSubmenu:
        stack.push_back(menu->addMenu(ViewText(item.key)));
        break;
      case MenuItem::kEndSubmenu:
        if (stack.size() > 1) stack.pop_back();
        break;
      case MenuItem::kItem: {
        QAction* action = menu->addAction(ViewText(item.key));
        action->setEnabled(item.enabled);
        action->setCheckable(item.checked || item.radio);
        action->setChecked(item.checked);
        int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] {
          if (command == kCmdBytesPerRow)
            AskBytesPerRow();
          else
            model_.ExecuteViewCommand(command);
        });
        break;
      }
    }
  }
  root.exec(viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------
// Commands and the clipboard

namespace {
// The context menu over the data: text key and command number (0: separator).
struct DataMenuEntry {
  const char* key;
  int command;
};
constexpr DataMenuEntry kDataMenu[] = {
    {"mitem_Undo", kCmdUndo},
    {"mitem_Redo", kCmdRedo},
    {nullptr, 0},
    {"mitem_Highlight_Pattern", kCmdHighlightPattern},
    {"hint_Goto_Node", kCmdGotoNode},
    {nullptr, 0},
    {"mitem_Cut", kCmdCut},
    {"mitem_Copy", kCmdCopy},
    {"mitem_Copy_as_Text", kCmdCopyAsText},
    {"mitem_Paste", kCmdPaste},
    {"mitem_Past_Unicode_Text", kCmdPasteUnicodeText},
    {"mitem_Delete", kCmdDelete},
    {nullptr, 0},
    {"mitem_Save_Selection_to_File", kCmdSaveSelectionToFile},
};
}  // namespace

void ByteGrid::ShowDataMenu(const QPoint& pos) {
  QMenu menu(this);
  const bool selection = model_.has_selection();
  const bool editable = model_.editable();
  for (const DataMenuEntry& entry : kDataMenu) {
    if (!entry.key) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(ViewText(entry.key));
    int command = entry.command;
    switch (command) {
      case kCmdCut:
      case kCmdDelete:
        action->setEnabled(selection && editable);
        break;
      case kCmdCopy:
      case kCmdCopyAsText:
      case kCmdSaveSelectionToFile:
        action->setEnabled(selection);
        break;
      case kCmdPaste:
      case kCmdPasteUnicodeText:
        action->setEnabled(editable);
        break;
      default:
        break;
    }
    connect(action, &QAction::triggered, this, [this, command] { HandleCommand(command); });
  }
  menu.exec(viewport()->mapToGlobal(pos));
}

bool ByteGrid::HandleCommand(int command) {
  switch (command) {
    case kCmdCopy:
      Copy(false);
      return true;
    case kCmdCopyAsText:
      Copy(true);
      return true;
    case kCmdCut:
      if (!model_.editable() || !model_.has_selection()) {
        QApplication::beep();
        return true;
      }
      if (Copy(false)) model_.DeleteSelectionOrByte();
      return true;
    case kCmdPaste:
      Paste(false);
      return true;
    case kCmdPasteUnicodeText:
      Paste(true);
      return true;
    case kCmdDelete:
      model_.DeleteSelectionOrByte();
      return true;
    case kCmdSelectAll:
      model_.SelectAll();
      return true;
    default:
      model_.ExecuteViewCommand(command);
      return false;
  }
}

bool ByteGrid::Copy(bool as_text) {
  std::vector<uint8_t> bytes;
  if (!model_.CopySelection(&bytes)) return false;
  std::unique_ptr<QMimeData> mime = MakeClipboardMime(bytes, as_text);
  QGuiApplication::clipboard()->setMimeData(mime.release());
  return true;
}

void ByteGrid::Paste(bool unicode) {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) {
    QApplication::beep();
    return;
  }
  std::optional<std::vector<uint8_t>> bytes = BytesFromMime(*mime, unicode);
  if (!bytes) {
    QApplication::beep();
    return;
  }
  model_.PasteBytes(bytes->data(), bytes->size());
}

void ByteGrid::AskBytesPerRow() {
  const ViewSettings& s = model_.settings();
  BytesPerRowDialog dialog(this, s.bytes_per_row, s.bytes_per_row_bin);
  if (dialog.exec() != QDialog::Accepted) return;
  ApplyBytesPerRow(dialog.without_binary(), dialog.with_binary(), dialog.all_windows());
}

void ByteGrid::ApplyBytesPerRow(uint16_t without_binary, uint16_t with_binary, bool all_windows) {
  auto apply = [&](ByteGrid* grid) {
    ViewSettings s = grid->model_.settings();
    s.bytes_per_row = without_binary;
    s.bytes_per_row_bin = with_binary;
    grid->model_.SetSettings(s);
  };
  apply(this);
  if (all_windows) {
    for (QWidget* w : QApplication::allWidgets()) {
      auto* grid = qobject_cast<ByteGrid*>(w);
      if (grid && grid != this && grid->model_.popup() == model_.popup()) apply(grid);
    }
  }
  model_.StoreSettings();  // the owner keeps the record
}

}  // namespace bl::ui
