#include "bridge/memgate.h"

#include <algorithm>

#include "platform/helper_process.h"

namespace bl::bridge {

const MemgateServer::Handler MemgateServer::kHandlers[] = {
#define BL_MEMGATE_HANDLER(number, name) &MemgateServer::name,
    BL_MEMGATE_REQUESTS(BL_MEMGATE_HANDLER)
#undef BL_MEMGATE_HANDLER
};

void MemgateServer::Serve(uint8_t* area) {
  const uint32_t kind = Get32(area, kKindField);
  // Only the next chunk of a transfer may take what was read ahead.
  if (kind != static_cast<uint32_t>(RequestKind::kReadMemory) && reader_) reader_->Stop();
  if (kind < 1 || kind > std::size(kHandlers)) return;
  (this->*kHandlers[kind - 1])(area);
  // The reply is complete: its tag tells a watching client so.
  const auto read_or_write = static_cast<RequestKind>(kind);
  if (read_or_write == RequestKind::kReadMemory || read_or_write == RequestKind::kWriteMemory) {
    TagAt(area, kReplyTagField).store(Get64(area, kRequestTagField), std::memory_order_release);
  }
}

uint32_t MemgateServer::open_slots() const {
  return static_cast<uint32_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return s != nullptr; }));
}

platform::ProcessAccess* MemgateServer::Slot(const uint8_t* area) {
  const uint32_t slot = Get32(area, kTargetField);
  if (slot < 1 || slot > kSlotCount) return nullptr;
  return slots_[slot - 1].get();
}

void MemgateServer::OpenProcess(uint8_t* area) {
  auto empty = std::find(slots_.begin(), slots_.end(), nullptr);
  std::unique_ptr<platform::ProcessAccess> access;
  const uint32_t process_id = Get32(area, kTargetField);
  const bool allowed = !owner_only_ || platform::ProcessOwnedBy(process_id, platform::RealUserId(),
                                                                platform::RealGroupId());
  if (empty != slots_.end() && allowed) {
    int error = 0;
    access = platform::OpenProcessAccess(process_id, &error);
  }
  if (!access) {
    Put32(area, kStatusField, kStatusFailed);
    Put32(area, kTargetField, 0);
    return;
  }
  *empty = std::move(access);
  Put32(area, kStatusField, 0);
  Put32(area, kTargetField, static_cast<uint32_t>(empty - slots_.begin()) + 1);
}

void MemgateServer::CloseProcess(uint8_t* area) {
  platform::ProcessAccess* access = Slot(area);
  if (!access) {
    Put32(area, kStatusField, 0);
    return;
  }
  // A closed slot leaves the area as the request wrote it.
  platform::CloseProcessAccess(*access);
  slots_[Get32(area, kTargetField) - 1].reset();
}

void MemgateServer::ListModules(uint8_t* area) {
  platform::ProcessAccess* access = Slot(area);
  if (!access) {
    Put32(area, kStatusField, 0);
    return;
  }
  std::vector<uint64_t> modules = platform::ListModules(*access);
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(modules.size(), kMaxModules));
  for (uint32_t i = 0; i < count; ++i) Put64(area, kTargetField + 8 * i, modules[i]);
  Put32(area, kStatusField, count);
}

void MemgateServer::NameReply(uint8_t* area, bool base_name) {
  platform::ProcessAccess* access = Slot(area);
  std::u16string name;
  if (access) {
    const uint64_t module = Get64(area, kAddressField);
    name = ToWireName(base_name ? platform::ModuleBaseName(*access, module)
                                : platform::ModuleFileName(*access, module));
  }
  // A name that does not fit is cut, leaving room for the terminator.
  if (name.size() > kMaxNameUnits - 1) name.resize(kMaxNameUnits - 1);
  name.push_back(u'\0');
  std::memcpy(area + kTargetField, name.data(), name.size() * 2);
  Put32(area, kStatusField, static_cast<uint32_t>(name.size() - 1));
}

void MemgateServer::ModuleBaseName(uint8_t* area) {
  NameReply(area, true);
}

void MemgateServer::ModuleFileName(uint8_t* area) {
  NameReply(area, false);
}

void MemgateServer::ModuleInfo(uint8_t* area) {
  platform::ProcessAccess* access = Slot(area);
  platform::ModuleInformation info;
  if (!access || !platform::ModuleInfo(*access, Get64(area, kAddressField), &info)) {
    Put32(area, kStatusField, 0);
    return;
  }
  Put64(area, kModuleBaseField, info.base);
  Put64(area, kModuleSizeField, info.size);
  Put64(area, kModuleEntryField, info.entry_point);
  Put32(area, kStatusField, 1);
}

void MemgateServer::QueryRegion(uint8_t* area) {
  platform::ProcessAccess* access = Slot(area);
  platform::MemoryRegion r;
  if (!access || !platform::QueryRegion(*access, Get64(area, kAddressField), &r)) {
    Put32(area, kStatusField, 0);
    return;
  }
  Put64(area, kRegionBaseField, r.base);
  Put64(area, kRegionAllocationBaseField, r.allocation_base);
  Put64(area, kRegionSizeField, r.size);
  Put32(area, kRegionAllocationProtectField, r.allocation_protect);
  Put32(area, kRegionStateField, r.state);
  Put32(area, kRegionProtectField, r.protect);
  Put32(area, kRegionTypeField, r.type);
  Put32(area, kStatusField, 1);
}

void MemgateServer::ReadMemory(uint8_t* area) {
  platform::ProcessAccess* access = Slot(area);
  const uint32_t slot = Get32(area, kTargetField);
  const uint64_t address = Get64(area, kAddressField);
  const uint32_t count = Get32(area, kCountField);
  const uint64_t tag = Get64(area, kRequestTagField);
  const uint32_t follow = Get32(area, kReadAheadField);
  bool ok = access && count <= kMaxChunk;
  bool taken = false;
  if (ok && reader_ && reader_->active()) {
    if (slot == reader_slot_ && tag == reader_tag_ && address == reader_->next_address() &&
        count == reader_->next_count()) {
      taken = reader_->Take(area + kDataOffset);
    } else {
      reader_->Stop();
    }
  }
  if (ok && !taken) ok = platform::ReadMemory(*access, address, area + kDataOffset, count);
  Put32(area, kStatusField, ok ? 1 : 0);
  // The rest of the transfer is read ahead, also past what was read ahead.
  reader_tag_ = tag + 1;
  if (!ok || follow == 0) {
    if (reader_) reader_->Stop();
  } else if (!reader_ || !reader_->active()) {
    if (!reader_) reader_ = std::make_unique<ChunkReader>();
    reader_->Start(access, address + count, follow);
    reader_slot_ = slot;
  }
}

void MemgateServer::WriteMemory(uint8_t* area) {
  platform::ProcessAccess* access = Slot(area);
  const uint32_t count = Get32(area, kCountField);
  const bool ok =
      access && count <= kMaxChunk &&
      platform::WriteMemory(*access, Get64(area, kAddressField), area + kDataOffset, count);
  Put32(area, kStatusField, ok ? 1 : 0);
}

}  // namespace bl::bridge
