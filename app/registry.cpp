#include "app/registry.h"

#include "app/byte_io.h"
#include "app/utf.h"

namespace bl {

std::optional<std::string> MemoryRegistry::GetString(const std::string& name) {
  auto it = strings_.find(name);
  if (it == strings_.end()) return std::nullopt;
  return it->second;
}
void MemoryRegistry::SetString(const std::string& name, const std::string& value) {
  strings_[name] = value;
}
std::optional<std::vector<uint8_t>> MemoryRegistry::GetBinary(const std::string& name) {
  auto it = binaries_.find(name);
  if (it == binaries_.end()) return std::nullopt;
  return it->second;
}
void MemoryRegistry::SetBinary(const std::string& name, std::span<const uint8_t> value) {
  binaries_[name].assign(value.begin(), value.end());
}
std::optional<uint32_t> MemoryRegistry::GetU32(const std::string& name) {
  auto it = numbers_.find(name);
  if (it == numbers_.end()) return std::nullopt;
  return it->second;
}
void MemoryRegistry::SetU32(const std::string& name, uint32_t value) {
  numbers_[name] = value;
}

std::optional<WindowPlacement> ReadPosition(Registry& registry) {
  auto bytes = registry.GetBinary(kRegPosition);
  if (!bytes || bytes->size() != 20) return std::nullopt;
  ByteReader in(bytes->data(), bytes->size());
  uint32_t v[5];
  for (uint32_t& x : v) in.U32(&x);
  WindowPlacement p;
  p.left = static_cast<int32_t>(v[0]);
  p.top = static_cast<int32_t>(v[1]);
  p.right = static_cast<int32_t>(v[2]);
  p.bottom = static_cast<int32_t>(v[3]);
  p.maximized = v[4] == 1;
  if (p.right <= p.left || p.bottom <= p.top) return std::nullopt;
  return p;
}

void WritePosition(Registry& registry, const WindowPlacement& p) {
  ByteWriter out;
  out.U32(static_cast<uint32_t>(p.left));
  out.U32(static_cast<uint32_t>(p.top));
  out.U32(static_cast<uint32_t>(p.right));
  out.U32(static_cast<uint32_t>(p.bottom));
  out.U32(p.maximized ? 1 : 0);
  registry.SetBinary(kRegPosition, out.data());
}

bool IsValidLanguageName(const std::string& name) {
  // The limit counts the value's UTF-16 characters, not its UTF-8 bytes.
  if (name.empty() || Utf8ToUtf16(name).size() > kMaxLanguageName) return false;
  if (name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

std::string ReadLanguage(Registry& registry) {
  std::string name = registry.GetString(kRegLanguage).value_or("");
  return IsValidLanguageName(name) ? name : std::string();
}

bool ReadStatusBar(Registry& registry) {
  return registry.GetU32(kRegStatusBar).value_or(1) != 0;
}

}  // namespace bl
