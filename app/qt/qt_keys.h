// Qt keys and the stored key codes (Windows virtual-key numbers in bits 0-15,
// the modifier flags 4 Shift, 8 Ctrl, 16 Alt in bits 16-23 with the
// virtual-key flag 1), so that stored key bindings mean the same everywhere.
#pragma once

#include <QKeyEvent>
#include <QKeySequence>
#include <cstdint>

#include "hexview/qt/view_keys.h"

namespace bl {

// The key code of a Qt key and modifiers, with the virtual-key flag; 0 when
// the key has no virtual key.
uint32_t KeyCodeFromQt(int qt_key, Qt::KeyboardModifiers modifiers);
uint32_t KeyCodeFromEvent(const QKeyEvent& event);
// The shortcut of a key code (bits 24 and 25 ignored); empty when the key
// has no Qt form.
QKeySequence KeySequenceFromKeyCode(uint32_t key_code);

}  // namespace bl
