// Qt keys and the stored key codes (Windows virtual-key numbers in bits 0-15,
// the modifier flags 4 Shift, 8 Ctrl, 16 Alt in bits 16-23 with the
// virtual-key flag 1), so that stored key bindings mean the same everywhere.
#pragma once

#include <QKeyEvent>
#include <QKeySequence>
#include <cstdint>

namespace bl {

// The virtual key of a Qt key (0 when it has none, e.g. a lone modifier).
// Shifted symbols of a US layout map to their unshifted key ('!' to '1').
uint16_t VirtualKeyFromQt(int qt_key, bool keypad = false);
// The key code of a Qt key and modifiers, with the virtual-key flag; 0 when
// the key has no virtual key.
uint32_t KeyCodeFromQt(int qt_key, Qt::KeyboardModifiers modifiers);
uint32_t KeyCodeFromEvent(const QKeyEvent& event);
// The Qt key of a virtual key (Qt::Key_unknown when none).
int QtKeyFromVirtualKey(uint16_t virtual_key);
// The shortcut of a key code (bits 24 and 25 ignored); empty when the key
// has no Qt form.
QKeySequence KeySequenceFromKeyCode(uint32_t key_code);

}  // namespace bl
