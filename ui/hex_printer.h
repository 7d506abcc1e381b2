// Printing the hex view: rows of offset, hexadecimal bytes and characters,
// paginated for a printer, a print preview or a PDF file.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QPagedPaintDevice;
class QPainter;

namespace bl::ui {

struct HexPrintJob {
  // Reads up to n bytes at position; answers how many it read.
  std::function<uint32_t(uint64_t position, uint8_t* out, uint32_t n)> read;
  uint64_t start = 0, end = 0;  // the bytes [start, end) are printed
  int bytes_per_row = 16;
  QString title;  // printed at the top of every page with the page number
};

// The number of pages the job takes on a page of that painter's device.
int HexPrintPageCount(const HexPrintJob& job, QPainter& painter);
// Paints every page onto device through painter (begun on it); answers the
// number of pages.
int PrintHex(const HexPrintJob& job, QPainter& painter, QPagedPaintDevice& device);

}  // namespace bl::ui
