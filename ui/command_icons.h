// The window's own icon set: one small drawing per command (the toolbar
// image that the menus show too) and the application icon. The drawings are
// SVG, turned into pixmaps at the sizes a toolbar and a menu ask for at any
// scale factor.
#pragma once

#include <QIcon>
#include <cstdint>

namespace bl::ui {

// The command's image, or a null icon for a command without one.
QIcon CommandIcon(uint16_t number);
// The program's icon (window, task bar, about box).
QIcon AppIcon();

}  // namespace bl::ui
