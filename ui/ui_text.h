// The visible texts of the windows: the application's text table, or a
// lookup set in its place (tests).  The hex view's widgets take their texts
// through the same lookup.
#pragma once

#include <QString>

#include "hexview/qt/view_text.h"

namespace bl::ui {

// Until a lookup is set, texts come from the application's text table.
void SetTextLookup(TextLookup lookup);
QString UiText(const char* key);

}  // namespace bl::ui
