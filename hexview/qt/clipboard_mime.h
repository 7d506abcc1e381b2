// The clipboard data of a byte range as Qt mime data, and the bytes that a
// paste takes from mime data: one place for the hex view and the document
// window, so both offer and accept the same formats.
#pragma once

#include <QMimeData>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace bl::ui {

// "ZB Binary Data", the hex text form ("ZB Hex Text" and plain text); with
// as_text only the printable text of "Copy as Text".
std::unique_ptr<QMimeData> MakeClipboardMime(std::span<const uint8_t> bytes, bool as_text);

enum class PasteSource { kNothing, kUnreadableFile };

// The best format available: "ZB Binary Data" (either name), "ZB File Data"
// (the file's bytes, up to the clipboard limit), the hex text form, then plain
// text as UTF-8; with unicode_text the text as UTF-16 units.  None (and why)
// when nothing usable is there.
std::optional<std::vector<uint8_t>> BytesFromMime(const QMimeData& mime, bool unicode_text,
                                                  PasteSource* why = nullptr);

}  // namespace bl::ui
