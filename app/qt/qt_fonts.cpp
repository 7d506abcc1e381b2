#include "app/qt/qt_fonts.h"

#include <algorithm>
#include <string>

namespace bl {

QFont QFontOf(const FontSettings& settings) {
  size_t n = 0;
  while (n < 31 && settings.face[n]) ++n;
  QFont font(QString::fromUtf16(settings.face, static_cast<qsizetype>(n)),
             static_cast<int>(std::clamp<uint32_t>(settings.points, 1, 200)));
  font.setBold(settings.style & 1);
  font.setItalic(settings.style & 2);
  return font;
}

FontSettings FontSettingsOf(const QFont& font) {
  const std::u16string face = font.family().toStdU16String();
  return MakeFont(face, static_cast<uint32_t>(std::max(1, font.pointSize())),
                  (font.bold() ? 1u : 0u) | (font.italic() ? 2u : 0u));
}

}  // namespace bl
