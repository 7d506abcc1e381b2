// Memgate's half of the memory bridge: the table of 256 process slots and
// the service of one request in the shared area.  The program around it
// (apps/memgate) waits for the request event and sets the done event.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "bridge/protocol.h"
#include "bridge/read_ahead.h"
#include "platform/process.h"

namespace bl::bridge {

class MemgateServer {
 public:
  // owner_only: open only the processes of the user who started the helper
  // (its real user and group), as tracing them would require; the helper's
  // extra right then lifts only the other limits (undumpable processes,
  // processes that are not the editor's descendants).  Off for root.
  explicit MemgateServer(bool owner_only = false) : owner_only_(owner_only) {}
  // Serves the request in area (kAreaSize bytes) and leaves the reply there.
  // A kind outside 1..9 leaves the area unchanged.
  void Serve(uint8_t* area);
  uint32_t open_slots() const;

 private:
#define BL_MEMGATE_HANDLER(number, name) void name(uint8_t* area);
  BL_MEMGATE_REQUESTS(BL_MEMGATE_HANDLER)
#undef BL_MEMGATE_HANDLER
  using Handler = void (MemgateServer::*)(uint8_t* area);
  static const Handler kHandlers[];

  // The open record of the slot named at +4, or null (status 0 then).
  platform::ProcessAccess* Slot(const uint8_t* area);
  void NameReply(uint8_t* area, bool base_name);

  bool owner_only_;
  // The rest of the transfer that the last read announced, read ahead for
  // the requests with the slot and the tags that follow.
  std::unique_ptr<ChunkReader> reader_;
  uint32_t reader_slot_ = 0;
  uint64_t reader_tag_ = 0;
  std::array<std::unique_ptr<platform::ProcessAccess>, kSlotCount> slots_;
};

}  // namespace bl::bridge
