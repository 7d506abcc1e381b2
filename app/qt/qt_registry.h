// The registry values kept through QSettings (organisation and application
// "Byteloom"): "$BYTELOOM_HOME/Byteloom.conf" when BYTELOOM_HOME is set, else
// the user's Byteloom/Byteloom.conf of the desktop's configuration folder.
#pragma once

#include <QSettings>
#include <memory>

#include "app/registry.h"

namespace bl {

class QtRegistry : public Registry {
 public:
  QtRegistry();
  explicit QtRegistry(const QString& ini_path);
  std::optional<std::string> GetString(const std::string& name) override;
  void SetString(const std::string& name, const std::string& value) override;
  std::optional<std::vector<uint8_t>> GetBinary(const std::string& name) override;
  void SetBinary(const std::string& name, std::span<const uint8_t> value) override;
  std::optional<uint32_t> GetU32(const std::string& name) override;
  void SetU32(const std::string& name, uint32_t value) override;
  void Flush() override;
  QSettings& settings() { return *settings_; }

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace bl
