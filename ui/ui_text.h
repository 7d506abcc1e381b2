// The one place the widgets of the hex view look their visible texts up, so
// that the application's text table can be plugged in.
#pragma once

#include <QString>

namespace bl::ui {

using TextLookup = QString (*)(const char* key);
// Until a lookup is set, texts come from the application's text table.
void SetTextLookup(TextLookup lookup);
QString UiText(const char* key);

}  // namespace bl::ui
