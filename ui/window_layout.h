// How the main window keeps its toolbars and panels between runs: the byte
// layout of the registry values under kRegToolbars and kRegPanels.  Decoding
// refuses anything out of range, so a damaged value gives the default
// layout instead of a window off the screen.
#pragma once

#include <QRect>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace bl::ui {

// The dock layout written by this version; a stored layout of another
// version is dropped.
inline constexpr uint32_t kPanelLayoutVersion = 1;
inline constexpr uint16_t kLayoutTabbed = 1;  // tabbed onto the previous docked panel

// The registry value of a toolbar or panel (by its object name).
std::string ToolbarValue(const QObject* bar);
std::string PanelValue(const QObject* panel);

bool IsToolbarArea(uint32_t area);
bool IsDockArea(uint32_t area);
bool IsHorizontalArea(uint32_t area);  // the top or bottom toolbar area

// One toolbar's place (12 bytes): its area, its line in the area (0 the
// first) and its position in that line.
struct ToolbarPlace {
  uint32_t area = 0x4;  // Qt::TopToolBarArea
  uint32_t line = 0;
  uint16_t position = 0;
  bool visible = true;
};
std::optional<ToolbarPlace> DecodeToolbar(const std::optional<std::vector<uint8_t>>& bytes);
std::vector<uint8_t> EncodeToolbar(const ToolbarPlace& place);

// One panel's place (28 bytes): area, floating, visible and the geometry of
// a floating panel.
struct PanelPlace {
  uint32_t area = 0x8;  // Qt::BottomDockWidgetArea
  bool floating = false;
  bool visible = false;
  QRect geometry;
};
std::optional<PanelPlace> DecodePanel(const std::optional<std::vector<uint8_t>>& bytes);
std::vector<uint8_t> EncodePanel(const PanelPlace& place);

// The docked panels in order (8 bytes each).
struct LayoutEntry {
  uint16_t panel = 0;  // index in the window's panel list
  uint16_t flags = 0;  // kLayoutTabbed
  int32_t size = 0;    // across the dock area (width at the sides, else height)
};
// Null when an entry names a panel twice or out of range, or is damaged.
std::optional<std::vector<LayoutEntry>> DecodeLayout(const std::vector<uint8_t>& bytes,
                                                     size_t panel_count);
std::vector<uint8_t> EncodeLayout(const std::vector<LayoutEntry>& entries);

}  // namespace bl::ui
