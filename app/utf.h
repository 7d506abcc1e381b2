// UTF-8 and UTF-16 conversions of the application shell (texts of the text
// table, names in the state files).  Malformed input never fails: a byte that
// does not start a valid sequence becomes U+FFFD, an unpaired surrogate too.
#pragma once

#include <string>
#include <string_view>

namespace bl {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace bl
