#include "ui/window_layout.h"

#include <QObject>

#include "app/byte_io.h"
#include "app/registry.h"

namespace bl::ui {
namespace {

constexpr size_t kToolbarEntrySize = 12;
constexpr size_t kPanelEntrySize = 28;
constexpr size_t kLayoutEntrySize = 8;

static_assert(ToolbarPlace{}.area == Qt::TopToolBarArea);
static_assert(PanelPlace{}.area == Qt::BottomDockWidgetArea);

uint16_t ReadU16(ByteReader& in) {
  uint8_t b[2] = {0, 0};
  in.Bytes(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

}  // namespace

std::string ToolbarValue(const QObject* bar) {
  return std::string(kRegToolbars) + "/" + bar->objectName().toStdString();
}
std::string PanelValue(const QObject* panel) {
  return std::string(kRegPanels) + "/" + panel->objectName().toStdString();
}

bool IsToolbarArea(uint32_t area) {
  return area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea ||
         area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
}
bool IsDockArea(uint32_t area) {
  return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea ||
         area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
}
bool IsHorizontalArea(uint32_t area) {
  return area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
}

std::optional<ToolbarPlace> DecodeToolbar(const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes || bytes->size() != kToolbarEntrySize) return std::nullopt;
  ByteReader in(bytes->data(), bytes->size());
  ToolbarPlace place;
  in.U32(&place.area);
  in.U32(&place.line);
  place.position = ReadU16(in);
  uint16_t visible = ReadU16(in);
  if (!IsToolbarArea(place.area) || place.line > 64 || visible > 1) return std::nullopt;
  place.visible = visible == 1;
  return place;
}

std::vector<uint8_t> EncodeToolbar(const ToolbarPlace& place) {
  ByteWriter out;
  out.U32(place.area);
  out.U32(place.line);
  out.U16(place.position);
  out.U16(place.visible ? 1 : 0);
  return out.data();
}

std::optional<PanelPlace> DecodePanel(const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes || bytes->size() != kPanelEntrySize) return std::nullopt;
  ByteReader in(bytes->data(), bytes->size());
  uint32_t v[7];
  for (uint32_t& x : v) in.U32(&x);
  if (!IsDockArea(v[0]) || v[1] > 1 || v[2] > 1) return std::nullopt;
  PanelPlace place;
  place.area = v[0];
  place.floating = v[1] == 1;
  place.visible = v[2] == 1;
  place.geometry = QRect(static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4]),
                         static_cast<int32_t>(v[5]), static_cast<int32_t>(v[6]));
  if (place.floating && (place.geometry.width() < 20 || place.geometry.height() < 20 ||
                         place.geometry.width() > 20000 || place.geometry.height() > 20000))
    return std::nullopt;
  return place;
}

std::vector<uint8_t> EncodePanel(const PanelPlace& place) {
  ByteWriter out;
  out.U32(place.area);
  out.U32(place.floating ? 1 : 0);
  out.U32(place.visible ? 1 : 0);
  const QRect& g = place.geometry;
  for (int v : {g.x(), g.y(), g.width(), g.height()}) out.U32(static_cast<uint32_t>(v));
  return out.data();
}

std::optional<std::vector<LayoutEntry>> DecodeLayout(const std::vector<uint8_t>& bytes,
                                                     size_t panel_count) {
  if (bytes.size() % kLayoutEntrySize != 0) return std::nullopt;
  std::vector<LayoutEntry> entries;
  std::vector<bool> seen(panel_count, false);
  ByteReader in(bytes.data(), bytes.size());
  while (!in.at_end()) {
    LayoutEntry e;
    e.panel = ReadU16(in);
    e.flags = ReadU16(in);
    uint32_t size = 0;
    in.U32(&size);
    e.size = static_cast<int32_t>(size);
    if (e.panel >= panel_count || seen[e.panel] || e.flags > kLayoutTabbed || e.size < 0 ||
        e.size > 20000)
      return std::nullopt;
    seen[e.panel] = true;
    entries.push_back(e);
  }
  return entries;
}

std::vector<uint8_t> EncodeLayout(const std::vector<LayoutEntry>& entries) {
  ByteWriter out;
  for (const LayoutEntry& e : entries) {
    out.U16(e.panel);
    out.U16(e.flags);
    out.U32(static_cast<uint32_t>(e.size));
  }
  return out.data();
}

}  // namespace bl::ui
