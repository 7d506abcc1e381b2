// Qt keys and Windows virtual-key numbers, the key numbers that the hex view
// and the stored key bindings use.
#pragma once

#include <cstdint>

namespace bl {

// The virtual key of a Qt key (0 when it has none, e.g. a lone modifier).
// Shifted symbols of a US layout map to their unshifted key ('!' to '1').
uint16_t VirtualKeyFromQt(int qt_key, bool keypad = false);
// The Qt key of a virtual key (Qt::Key_unknown when none).
int QtKeyFromVirtualKey(uint16_t virtual_key);

}  // namespace bl
