// The data cursor: cheap, checked reads of a document for running scripts.
// Reads inside one cached page hand out pointers into the page; reads that
// cross a page boundary go through the document's 256 + 256-byte staging
// area.  Every attempt to read outside the data raises one message.
//
// Messages: "No file to read. This script file cannot be run directly.",
// "Read beyond file range: pos = %I64d, size = %d, filesize = %I64d",
// "Error! Peek too many bytes: %d", "size %d > 50 bits",
// "The file is readonly.", and those of the direct writes and the storage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "bytestore/document.h"

namespace bl {

struct PeekResult {
  const uint8_t* data;
  const uint8_t* attrs;
};

// count contiguous bytes at position, valid until the next operation that
// may load or empty a page.  Inside one page the attribute pointer is data +
// 4096; across a page boundary (at most 256 bytes) it is data + 256.
PeekResult Peek(Document& doc, uint64_t position, uint32_t count);
std::optional<PeekResult> PeekChecked(Document& doc, uint64_t position, uint32_t count);
// Copies count bytes page by page, without a size limit.
void ReadBytes(Document& doc, uint64_t position, void* buffer, uint64_t count);
bool TryReadBytes(Document& doc, uint64_t position, void* buffer, uint64_t count);
// A field of count bits (at most 50) starting at a bit position; bit 0 of a
// byte is its most significant bit.
uint64_t ReadBits(Document& doc, uint64_t bit_position, uint32_t count);
int64_t ReadBitsSigned(Document& doc, uint64_t bit_position, uint32_t count);
// The first position at or after start holding value; UINT64_MAX when none.
uint64_t FindByte(Document& doc, uint64_t start, uint8_t value);
// -1, 0 or 1: the document's bytes against the given ones, first difference wins.
int CompareBytes(Document& doc, uint64_t position, const void* bytes, uint32_t count);
// Storage current size + tail length.
uint64_t ReadableLimit(Document& doc);

// A sink takes a span of bytes and answers how many it consumed.
using StreamSink = std::function<uint32_t(const uint8_t* data, uint32_t length)>;
struct StreamTotals {
  uint64_t forward = 0;
  uint64_t backward = 0;
};
// Hands the document's bytes to the sinks in page-sized spans: forward from
// forward_start until forward_count bytes were taken, the sink took fewer
// than offered, or the data ends; backward in spans ending at backward_end,
// towards position 0.  Either sink may be null.
StreamTotals StreamRange(Document& doc, uint64_t forward_start, uint64_t forward_count,
                         const StreamSink& forward, uint64_t backward_end, uint64_t backward_count,
                         const StreamSink& backward);

// The in-memory tail: bytes read at and beyond the storage's size.
void SetTail(Document& doc, const void* bytes, uint32_t length);
void SetTailZeros(Document& doc, uint32_t length);
// For documents without an edit buffer: sets the storage's size.
void SetSizeDirect(Document& doc, uint64_t size);
// Copies [position, position + count) of source into target at
// target_position with the target's direct writes.
void CopyRangeDirect(Document& source, uint64_t position, uint64_t count, Document& target,
                     uint64_t target_position);

}  // namespace bl
