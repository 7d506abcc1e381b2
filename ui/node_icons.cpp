#include "ui/node_icons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

#include "platform/atomic_file.h"

namespace bl::ui {
namespace {

// A strip larger than this is no icon strip.
constexpr size_t kMaxStripBytes = 16u << 20;

// The drawn set: a shape in a colour, one row per icon.
enum class Shape { kCircle, kSquare, kDiamond, kTriangle, kCross, kTick };
struct DrawnIcon {
  Shape shape;
  QRgb colour;
};
// clang-format off
constexpr std::array<DrawnIcon, 8> kDrawnIcons = {{
    {Shape::kCircle, 0xFFD03030},
    {Shape::kCircle, 0xFF30A040},
    {Shape::kSquare, 0xFF3060D0},
    {Shape::kDiamond, 0xFFE0A000},
    {Shape::kTriangle, 0xFFE06000},
    {Shape::kCross, 0xFFC02020},
    {Shape::kTick, 0xFF209030},
    {Shape::kSquare, 0xFF8040B0},
}};
// clang-format on

QIcon Draw(const DrawnIcon& d) {
  QPixmap pixmap(NodeIcons::kCell, NodeIcons::kCell);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = QColor::fromRgba(d.colour);
  p.setPen(QPen(colour.darker(150), 1));
  p.setBrush(colour);
  const QRectF box(2.5, 2.5, 11, 11);
  switch (d.shape) {
    case Shape::kCircle:
      p.drawEllipse(box);
      break;
    case Shape::kSquare:
      p.drawRect(box);
      break;
    case Shape::kDiamond:
      p.drawPolygon(QPolygonF({{8, 1.5}, {14.5, 8}, {8, 14.5}, {1.5, 8}}));
      break;
    case Shape::kTriangle:
      p.drawPolygon(QPolygonF({{8, 1.5}, {14.5, 14}, {1.5, 14}}));
      break;
    case Shape::kCross:
    case Shape::kTick: {
      p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPainterPath path;
      if (d.shape == Shape::kCross) {
        path.moveTo(3.5, 3.5);
        path.lineTo(12.5, 12.5);
        path.moveTo(12.5, 3.5);
        path.lineTo(3.5, 12.5);
      } else {
        path.moveTo(3, 8.5);
        path.lineTo(6.5, 12);
        path.lineTo(13, 4);
      }
      p.strokePath(path, p.pen());
      break;
    }
  }
  return QIcon(pixmap);
}

// Appends the cells of a strip; false when the file is missing or no image.
bool AddStrip(const std::string& path, std::vector<QIcon>* icons) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, &bytes, kMaxStripBytes)) return false;
  QImage strip = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                  static_cast<int>(bytes.size()), "BMP");
  if (strip.isNull() || strip.height() < NodeIcons::kCell) return false;
  strip = strip.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < strip.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
    for (int x = 0; x < strip.width(); ++x) {
      if ((line[x] & 0xFFFFFF) == 0xFF00FF) line[x] = 0;
    }
  }
  for (int x = 0; x + NodeIcons::kCell <= strip.width(); x += NodeIcons::kCell) {
    icons->push_back(
        QIcon(QPixmap::fromImage(strip.copy(x, 0, NodeIcons::kCell, NodeIcons::kCell))));
  }
  return true;
}

}  // namespace

NodeIcons NodeIcons::FromFolder(const std::string& folder) {
  NodeIcons set;
  const bool node = AddStrip(folder + "/NodeImage.bmp", &set.icons_);
  const bool custom = AddStrip(folder + "/CustomImage.bmp", &set.icons_);
  set.from_files_ = node || custom;
  if (!set.from_files_) {
    for (const DrawnIcon& d : kDrawnIcons) set.icons_.push_back(Draw(d));
  }
  return set;
}

QIcon NodeIcons::Icon(uint32_t number) const {
  if (number == 0 || number > icons_.size()) return {};
  return icons_[number - 1];
}

}  // namespace bl::ui
