#include "app/qt/qt_worker_events.h"

#include <QThread>
#include <QTimer>

namespace bl {

QtWorkerEvents::QtWorkerEvents() : dispatcher_(QAbstractEventDispatcher::instance()) {}

void QtWorkerEvents::Wake() {
  // Thread-safe: a write to the dispatcher's wake-up descriptor.
  if (QAbstractEventDispatcher* d = dispatcher_) d->wakeUp();
}

void QtWorkerEvents::ProcessEvents(std::chrono::milliseconds max_wait) {
  QAbstractEventDispatcher* d = dispatcher_;
  if (!d) {
    QThread::msleep(static_cast<unsigned long>(max_wait.count()));
    return;
  }
  // The timer bounds the wait; a wake-up, a posted event or input ends it
  // earlier.
  QTimer limit;
  limit.setSingleShot(true);
  limit.start(max_wait);
  d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace bl
