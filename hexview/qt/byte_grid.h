// The hex view widget ("ZBByteGrid"): paints a HexViewModel with QPainter and
// forwards keys, mouse, wheel and focus to it.  All decisions live in the
// model; this class only draws and translates events.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QRawFont>
#include <memory>
#include <vector>

#include "hexview/colors.h"
#include "hexview/hex_view_model.h"

namespace bl::ui {

// The colour table and fonts shared by every hex view.
struct ByteGridStyle {
  hexview::ColorTable colors;
  QFont hex_font;   // address, binary and hex columns
  QFont text_font;  // character column
  static ByteGridStyle& Shared();
};

class ByteGrid : public QAbstractScrollArea, public hexview::HexViewDisplay {
  Q_OBJECT

 public:
  explicit ByteGrid(QWidget* parent = nullptr, bool popup = false);
  ~ByteGrid() override;

  hexview::HexViewModel& model() { return model_; }
  // The owner's notifications; null: beeps and keeps settings in the shared style.
  void SetOwner(hexview::HexViewOwner* owner);
  void AttachDocument(hexview::ByteSource* source, hexview::ViewEditor* editor);
  // Re-reads the shared style (fonts, colours) after a change.
  void StyleChanged();

  // Carries out a command of the command table (kCmdCut, kCmdCopy, ...) that
  // the view handles itself; others go to the model.  Answers whether the
  // view handled it.
  bool HandleCommand(int command);
  // Puts the selection on the clipboard (binary and text, or text only);
  // answers false when the model refused (the owner was told).
  bool Copy(bool as_text);
  // Asks for the bytes per row ("title_Set_Bytes_per_row") and applies them to
  // this view, or to every open view of its kind.
  void AskBytesPerRow();
  // Applies bytes-per-row values and keeps them in the owner's settings.
  void ApplyBytesPerRow(uint16_t without_binary, uint16_t with_binary, bool all_windows);
  void Paste(bool unicode);

  // Paints the update area of the view into any painter (the widget's paint
  // event and off-screen rendering use it).
  void Paint(QPainter& painter, const QRect& update);

  // HexViewDisplay
  void RepaintAll() override;
  void RepaintRows(uint64_t first, uint64_t last) override;
  void RowsScrolled(int64_t delta) override;
  void ScrollBarsChanged() override;
  void CaretChanged() override;
  void SetTimer(bool on) override;

 protected:
  bool event(QEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  class DefaultOwner;
  struct GlyphBatch;

  void UpdateMetrics();
  void ShowViewMenu(const QPoint& pos, hexview::MenuArea area, int column);
  void ShowDataMenu(const QPoint& pos);
  void OnVerticalAction(int action);
  void OnVerticalValue(int value);
  void OnHorizontalValue(int value);
  QRect CaretRectPx() const;
  quint32 Glyph(const QRawFont& font, std::vector<quint32>& cache, char16_t unit);

  hexview::HexViewModel model_;
  std::unique_ptr<DefaultOwner> default_owner_;
  QBasicTimer timer_;
  bool syncing_bars_ = false;
  QRect last_caret_;
  QRawFont hex_raw_, text_raw_;
  std::vector<quint32> hex_glyphs_, text_glyphs_;
  int hex_ascent_ = 0, text_ascent_ = 0;
};

}  // namespace bl::ui
