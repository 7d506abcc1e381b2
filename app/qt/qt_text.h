// Texts of the text table as QString: QtTextOf("mitem_Save").  Use a literal
// key, so that the coverage test of strings.csv finds it.
#pragma once

#include <QString>

namespace bl {

QString QtTextOf(const char* key);

}  // namespace bl
