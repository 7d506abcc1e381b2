// The readers of the binary state files over arbitrary bytes: no crash, no
// huge allocation, and what is written back reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/bookmarks.h"
#include "app/commands.h"
#include "app/list_store.h"
#include "app/record_store.h"

namespace {

template <class Store>
void RoundTrip(const uint8_t* data, size_t size) {
  Store store;
  store.LoadFromBytes(data, size);
  std::vector<uint8_t> saved = store.SaveToBytes();
  Store again;
  again.LoadFromBytes(saved.data(), saved.size());
  if (again.SaveToBytes() != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_RECORD)
  RoundTrip<bl::RecordStore>(data, size);
#elif defined(FUZZ_LIST)
  RoundTrip<bl::ListStore>(data, size);
#elif defined(FUZZ_BOOKMARK)
  RoundTrip<bl::BookmarkList>(data, size);
#else
  // The stored key changes over the default bindings: the counts stay
  // consistent and the accelerator table matches the tree.
  bl::BindingTree tree = bl::DefaultBindingTree();
  bl::ApplyStoredChanges(tree, std::span<const uint8_t>(data, size));
  bl::AcceleratorTable table;
  if (!bl::BuildAcceleratorTable(tree, &table)) std::abort();
  for (const bl::Accelerator& a : table.accelerators) {
    if (bl::CommandFromAccelerator(a.id, table) == 0 && table.index[a.id - 256].command != 0) {
      std::abort();
    }
  }
#endif
  return 0;
}
