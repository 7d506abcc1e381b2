#include "hexview/qt/clipboard_mime.h"

#include <QFile>
#include <QString>

#include "hexview/clipboard_text.h"
#include "hexview/qt/clipboard_formats.h"

namespace bl::ui {

std::unique_ptr<QMimeData> MakeClipboardMime(std::span<const uint8_t> bytes, bool as_text) {
  auto mime = std::make_unique<QMimeData>();
  if (as_text) {
    mime->setText(QString::fromLatin1(PrintableText(bytes)));
    return mime;
  }
  const std::string hex = hexview::HexText(bytes, static_cast<int>(kHexTextBytesPerLine));
  mime->setData(QString::fromLatin1(kBinaryDataMime),
                QByteArray(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<qsizetype>(bytes.size())));
  mime->setData(QString::fromLatin1(kHexTextMime), QByteArray::fromStdString(hex));
  mime->setText(QString::fromLatin1(hex));
  return mime;
}

std::optional<std::vector<uint8_t>> BytesFromMime(const QMimeData& mime, bool unicode_text,
                                                  PasteSource* why) {
  if (why) *why = PasteSource::kNothing;
  std::vector<uint8_t> bytes;
  auto take = [&](const QByteArray& a) { bytes.assign(a.begin(), a.end()); };
  // The format under its own name or under Qt's name for a registered format.
  auto name_of = [&](const char* format) {
    const QString plain = QString::fromLatin1(format);
    if (mime.hasFormat(plain)) return plain;
    const QString registered =
        QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(plain);
    return mime.hasFormat(registered) ? registered : QString();
  };
  auto has = [&](const char* format) { return !name_of(format).isEmpty(); };
  auto data = [&](const char* format) { return mime.data(name_of(format)); };
  if (unicode_text) {
    if (!mime.hasText()) return std::nullopt;
    const QString text = mime.text();
    const auto* p = reinterpret_cast<const uint8_t*>(text.utf16());
    bytes.assign(p, p + text.size() * 2);
  } else if (has(kBinaryDataMime)) {
    take(data(kBinaryDataMime));
  } else if (has(kFileDataMime)) {
    // A reference to a file's data: its path.
    QFile f(QString::fromUtf8(data(kFileDataMime)));
    if (!f.open(QIODevice::ReadOnly) || f.size() > static_cast<qint64>(kClipboardLimit)) {
      if (why) *why = PasteSource::kUnreadableFile;
      return std::nullopt;
    }
    take(f.readAll());
  } else if (has(kHexTextMime)) {
    if (auto parsed = ParseHexText(data(kHexTextMime).toStdString())) bytes = std::move(*parsed);
  } else if (mime.hasText()) {
    take(mime.text().toUtf8());
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace bl::ui
