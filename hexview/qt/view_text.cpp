#include "hexview/qt/view_text.h"

namespace bl::ui {
namespace {
TextLookup g_lookup = nullptr;
}  // namespace

void SetViewTextLookup(TextLookup lookup) {
  g_lookup = lookup;
}

QString ViewText(const char* key) {
  if (key == nullptr) return {};
  return g_lookup ? g_lookup(key) : QString::fromUtf8(key);
}

}  // namespace bl::ui
