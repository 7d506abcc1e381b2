// The program's registry values ("Software\Byteloom"): an interface so that
// the shell core stays free of Qt.  The Qt programs use the QSettings form
// (app/qt/qt_registry.h); tests use MemoryRegistry.  Sub-keys are written as
// "Panels/Layout".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bl {

inline constexpr const char* kRegVersion = "Version";
inline constexpr const char* kRegPosition = "Position";
inline constexpr const char* kRegStatusBar = "StatusBar";
inline constexpr const char* kRegLanguage = "Language";
inline constexpr const char* kRegPanels = "Panels";
inline constexpr const char* kRegToolbars = "Toolbars";
inline constexpr size_t kMaxLanguageName = 16;

class Registry {
 public:
  virtual ~Registry() = default;
  virtual std::optional<std::string> GetString(const std::string& name) = 0;
  virtual void SetString(const std::string& name, const std::string& value) = 0;
  virtual std::optional<std::vector<uint8_t>> GetBinary(const std::string& name) = 0;
  virtual void SetBinary(const std::string& name, std::span<const uint8_t> value) = 0;
  virtual std::optional<uint32_t> GetU32(const std::string& name) = 0;
  virtual void SetU32(const std::string& name, uint32_t value) = 0;
  // Writes pending values out (QSettings sync).
  virtual void Flush() {}
};

class MemoryRegistry : public Registry {
 public:
  std::optional<std::string> GetString(const std::string& name) override;
  void SetString(const std::string& name, const std::string& value) override;
  std::optional<std::vector<uint8_t>> GetBinary(const std::string& name) override;
  void SetBinary(const std::string& name, std::span<const uint8_t> value) override;
  std::optional<uint32_t> GetU32(const std::string& name) override;
  void SetU32(const std::string& name, uint32_t value) override;

 private:
  std::map<std::string, std::string> strings_;
  std::map<std::string, std::vector<uint8_t>> binaries_;
  std::map<std::string, uint32_t> numbers_;
};

// "Position": the main window's normal rectangle and the maximized flag
// (20 bytes: four signed 32-bit values and a 32-bit flag).
struct WindowPlacement {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool maximized = false;
};
std::optional<WindowPlacement> ReadPosition(Registry& registry);
void WritePosition(Registry& registry, const WindowPlacement& placement);

// "Language": the language file's name without extension; empty for the
// default texts.  A value longer than 16 characters or one that is not a
// plain file name (a path) is treated as empty.
std::string ReadLanguage(Registry& registry);
bool IsValidLanguageName(const std::string& name);

// "StatusBar": 1 when the status bar is shown (default shown).
bool ReadStatusBar(Registry& registry);

}  // namespace bl
