#include "app/qt/qt_text.h"

#include "app/text_table.h"

namespace bl {

QString QtTextOf(const char* key) {
  return QString::fromUtf16(TextOf(key));
}

}  // namespace bl
