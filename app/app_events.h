// Application events: start-up, shutdown and window events reach the modules
// through one list of listeners.  A listener is appended when its module
// starts; a broadcast calls the listeners in order and stops at the first
// that answers true.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace bl {

enum AppEvent : uint32_t {
  kEventListsLoaded = 1,    // first: ListStore*; the list file has been read
  kEventRecordsLoaded = 2,  // first: RecordStore*; the record file has been read
  kEventBeforeSaving = 3,   // first: RecordStore*, at exit before the files are written
  kEventLoadLayout = 4,     // first: the open settings group of the panels and toolbars
  kEventSaveLayout = 5,     // first: likewise, for writing
  kEventStarted = 6,        // the main window exists and the message loop is about to run
  kEventExit = 7,           // the main window is closing
  // Window events relayed by the main window.
  kEventSize = 16,             // second: width << 16 | height
  kEventActivate = 17,         // second: 1 active, 0 inactive
  kEventFocus = 18,            // second: 1 gained, 0 lost
  kEventActiveDocument = 19,   // first: the new active document window, or null
  kEventSettingsChanged = 20,  // a preferences page changed settings of other modules
};

class AppEvents {
 public:
  using Listener = std::function<bool(uint32_t event, void* first, intptr_t second)>;
  // Answers a handle for Remove.
  int Add(Listener listener);
  void Remove(int handle);
  // Answers true when a listener answered true (and so stopped the broadcast).
  bool Broadcast(uint32_t event, void* first = nullptr, intptr_t second = 0);
  size_t size() const { return listeners_.size(); }

 private:
  struct Entry {
    int handle;
    Listener listener;
  };
  std::vector<Entry> listeners_;
  int next_handle_ = 1;
};

}  // namespace bl
