#include "ui/ui_text.h"

#include "app/qt/qt_text.h"

namespace bl::ui {
namespace {
TextLookup g_lookup = nullptr;

// The hex view's widgets look their texts up here as soon as the windows are
// linked in.
[[maybe_unused]] const bool kViewTexts = (SetViewTextLookup(&UiText), true);
}  // namespace

void SetTextLookup(TextLookup lookup) {
  g_lookup = lookup;
}

QString UiText(const char* key) {
  if (key == nullptr) return {};
  return g_lookup ? g_lookup(key) : QtTextOf(key);
}

}  // namespace bl::ui
