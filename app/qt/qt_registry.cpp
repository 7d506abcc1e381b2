#include "app/qt/qt_registry.h"

#include <QByteArray>
#include <cstdlib>

namespace bl {
namespace {
QString Name(const std::string& name) {
  return QString::fromStdString(name);
}
}  // namespace

QtRegistry::QtRegistry() {
  const char* home = std::getenv("BYTELOOM_HOME");
  if (home && *home) {
    settings_ = std::make_unique<QSettings>(QString::fromLocal8Bit(home) + "/Byteloom.conf",
                                            QSettings::IniFormat);
  } else {
    settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Byteloom",
                                            "Byteloom");
  }
}

QtRegistry::QtRegistry(const QString& ini_path)
    : settings_(std::make_unique<QSettings>(ini_path, QSettings::IniFormat)) {}

std::optional<std::string> QtRegistry::GetString(const std::string& name) {
  QVariant v = settings_->value(Name(name));
  if (!v.isValid()) return std::nullopt;
  return v.toString().toStdString();
}

void QtRegistry::SetString(const std::string& name, const std::string& value) {
  settings_->setValue(Name(name), QString::fromStdString(value));
}

std::optional<std::vector<uint8_t>> QtRegistry::GetBinary(const std::string& name) {
  QVariant v = settings_->value(Name(name));
  if (!v.isValid()) return std::nullopt;
  QByteArray bytes = v.toByteArray();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void QtRegistry::SetBinary(const std::string& name, std::span<const uint8_t> value) {
  settings_->setValue(Name(name), QByteArray(reinterpret_cast<const char*>(value.data()),
                                             static_cast<qsizetype>(value.size())));
}

std::optional<uint32_t> QtRegistry::GetU32(const std::string& name) {
  QVariant v = settings_->value(Name(name));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  uint32_t n = v.toUInt(&ok);
  if (!ok) return std::nullopt;
  return n;
}

void QtRegistry::SetU32(const std::string& name, uint32_t value) {
  settings_->setValue(Name(name), value);
}

void QtRegistry::Flush() {
  settings_->sync();
}

}  // namespace bl
