// The one place the widgets of the hex view look their visible texts up, so
// that the application's text table can be plugged in (ui does so).
#pragma once

#include <QString>

namespace bl::ui {

using TextLookup = QString (*)(const char* key);
// Until a lookup is set, a text is its key.
void SetViewTextLookup(TextLookup lookup);
QString ViewText(const char* key);

}  // namespace bl::ui
