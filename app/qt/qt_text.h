// Texts of the text table as QString: QtTextOf("mitem_Save").  Use a literal
// key, so that the coverage test of strings.csv finds it.
#pragma once

#include <QString>
#include <string>

namespace bl {

QString QtTextOf(const char* key);

// Qt's own texts (the standard buttons, the names of keys such as "Strg+")
// in the language of the text table: installs Qt's translation of that
// language when one is installed on the system. False when there is none
// (the default language, or no translation file).
bool InstallQtTranslation(const std::string& language);

}  // namespace bl
