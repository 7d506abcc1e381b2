#include "app/qt/qt_keys.h"

#include <iterator>

#include "app/commands.h"

namespace bl {
uint32_t KeyCodeFromQt(int qt_key, Qt::KeyboardModifiers modifiers) {
  uint16_t key = VirtualKeyFromQt(qt_key, modifiers.testFlag(Qt::KeypadModifier));
  if (!key) return 0;
  uint32_t code = kKeyVirtual | key;
  if (modifiers.testFlag(Qt::ShiftModifier) || qt_key == Qt::Key_Backtab) code |= kKeyShift;
  if (modifiers.testFlag(Qt::ControlModifier)) code |= kKeyCtrl;
  if (modifiers.testFlag(Qt::AltModifier)) code |= kKeyAlt;
  return code;
}

uint32_t KeyCodeFromEvent(const QKeyEvent& event) {
  return KeyCodeFromQt(event.key(), event.modifiers());
}

QKeySequence KeySequenceFromKeyCode(uint32_t key_code) {
  uint16_t vk = static_cast<uint16_t>(key_code);
  int key = QtKeyFromVirtualKey(vk);
  if (key == Qt::Key_unknown) return {};
  Qt::KeyboardModifiers mods;
  if (key_code & kKeyShift) mods |= Qt::ShiftModifier;
  if (key_code & kKeyCtrl) mods |= Qt::ControlModifier;
  if (key_code & kKeyAlt) mods |= Qt::AltModifier;
  if (vk >= 0x60 && vk <= 0x6F) mods |= Qt::KeypadModifier;
  return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key)));
}

}  // namespace bl
