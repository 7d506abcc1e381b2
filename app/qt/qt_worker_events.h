// The event-loop half of the worker's user-interface side on Qt: waiting for
// events with a time limit and waking that wait from the worker thread.  The
// progress dialog, the busy state and the error box (the other half of
// WorkerUi) are the main window's; derive from this class to add them.
#pragma once

#include <QAbstractEventDispatcher>

#include "app/worker.h"

namespace bl {

class QtWorkerEvents : public WorkerUi {
 public:
  // Create on the user-interface thread.
  QtWorkerEvents();
  void Wake() override;
  void ProcessEvents(std::chrono::milliseconds max_wait) override;

 private:
  QAbstractEventDispatcher* dispatcher_;  // the user-interface thread's; lives as long as it
};

}  // namespace bl
