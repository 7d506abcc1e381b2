#include "app/app_events.h"

#include <algorithm>

namespace bl {

int AppEvents::Add(Listener listener) {
  listeners_.push_back({next_handle_, std::move(listener)});
  return next_handle_++;
}

void AppEvents::Remove(int handle) {
  std::erase_if(listeners_, [&](const Entry& e) { return e.handle == handle; });
}

bool AppEvents::Broadcast(uint32_t event, void* first, intptr_t second) {
  // A listener may add or remove listeners: walk a copy.
  std::vector<Entry> listeners = listeners_;
  for (const Entry& e : listeners) {
    if (e.listener && e.listener(event, first, second)) return true;
  }
  return false;
}

}  // namespace bl
