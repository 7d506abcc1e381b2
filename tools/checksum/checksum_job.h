// Computing a set of checksums over a range of a document (the whole
// document, the selection, or a file opened as a document) and writing the
// result lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytestore/document.h"
#include "tools/checksum/algorithms.h"
#include "tools/output_sink.h"

namespace bl::checksum {

struct ChecksumResult {
  std::string name;
  std::vector<uint8_t> value;  // empty when the engine could not be created
  bool created = false;
  std::string error;  // why a digest could not be created (a custom CRC has none)
};

// Reads [start, start + length) in blocks and feeds every engine with each
// block; with several engines they run in parallel on one read.  A row whose
// engine cannot be created gets no value: a custom CRC that does not fit its
// width nothing more, a digest the reason (the crypto library could not be
// loaded).  done, when given, follows the bytes read.  Raises what the
// reads raise ("Cancelled by user." included).
std::vector<ChecksumResult> ComputeChecksums(Document& document, uint64_t start, uint64_t length,
                                             std::span<const Chosen> algorithms,
                                             std::atomic<uint64_t>* done = nullptr);

// The texts of the output lines, from the text table.
struct ChecksumTexts {
  std::string file_name;        // "lbl_csum_File_name"
  std::string match_format;     // "msg_checksum_match": receives the typed value
  std::string mismatch_format;  // "msg_checksum_not_match"
};

// Writes the input's name, then one "NAME: HEX" line per result that has a
// value (in the order given), emphasised when it matches compare, or
// "NAME: REASON" in the mismatch colour for a digest that failed, and, when
// a compare value was typed, the match or mismatch line.  Answers whether
// any result matched.
bool WriteChecksumLines(OutputSink& sink, const ChecksumTexts& texts, std::string_view input_name,
                        std::span<const ChecksumResult> results,
                        const std::optional<std::vector<uint8_t>>& compare,
                        std::string_view typed_compare);

}  // namespace bl::checksum
