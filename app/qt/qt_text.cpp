#include "app/qt/qt_text.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <string_view>

#include "app/text_table.h"

namespace bl {

QString QtTextOf(const char* key) {
  return QString::fromUtf16(TextOf(key));
}

namespace {

// The language names of the text files and Qt's names for them.
struct QtLanguage {
  std::string_view language;
  const char* locale;
};
constexpr QtLanguage kQtLanguages[] = {
    {"German", "de"},
};

}  // namespace

bool InstallQtTranslation(const std::string& language) {
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  for (const QtLanguage& l : kQtLanguages) {
    if (l.language != language) continue;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + QString::fromLatin1(l.locale),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
  }
  return false;
}

}  // namespace bl
