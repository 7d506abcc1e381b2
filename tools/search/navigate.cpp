#include "tools/search/navigate.h"

#include "tools/search/pattern.h"

namespace bl::search {

std::optional<uint64_t> ReadNumber(std::string_view text, NumberBase base) {
  return base == NumberBase::kHex ? ReadHexInteger(text) : ReadInteger(text);
}

std::optional<uint64_t> GotoTarget(std::string_view text, const GotoChoices& choices,
                                   uint64_t caret, uint64_t document_size) {
  const auto number = ReadNumber(text, choices.base);
  if (!number) return std::nullopt;
  const uint32_t shift = choices.unit == GotoUnit::kKilobyte   ? 10
                         : choices.unit == GotoUnit::kMegabyte ? 20
                                                               : 0;
  const uint64_t n = *number << shift;
  switch (choices.origin) {
    case GotoOrigin::kCurrent:
      return caret + n;
    case GotoOrigin::kEnd:
      return n > document_size ? 0 : document_size - n;
    default:
      return n;
  }
}

}  // namespace bl::search
