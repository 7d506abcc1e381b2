// Font records of the record store as QFont and back: the face, the points
// and the bold and italic style bits.
#pragma once

#include <QFont>

#include "app/known_records.h"

namespace bl {

// A record's font; points outside 1 to 200 (a damaged record) are brought
// into that range.
QFont QFontOf(const FontSettings& settings);
FontSettings FontSettingsOf(const QFont& font);

}  // namespace bl
