#include "ui/ui_text.h"

#include "app/qt/qt_text.h"

namespace bl::ui {
namespace {
TextLookup g_lookup = nullptr;
}  // namespace

void SetTextLookup(TextLookup lookup) {
  g_lookup = lookup;
}

QString UiText(const char* key) {
  if (key == nullptr) return {};
  return g_lookup ? g_lookup(key) : QtTextOf(key);
}

}  // namespace bl::ui
