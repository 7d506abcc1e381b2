#include "app/worker.h"

#include <algorithm>

#include "base/cancel.h"
#include "base/error.h"

namespace bl {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

Worker::Worker(WorkerUi* ui) : ui_(ui) {
  cancel_hook_ = [](bool set) {
    if (set) {
      CancelRequest().Set();
    } else {
      CancelRequest().Clear();
    }
  };
}

bool Worker::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void Worker::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    start_cv_.wait(lock, [&] { return start_; });
    start_ = false;
    if (!job_) {
      ended_ = true;
      break;
    }
    JobFunction job = job_;
    lock.unlock();
    std::string message;
    bool ok = Guard(job, &message);
    lock.lock();
    job_ = nullptr;
    request_fn_ = nullptr;
    result_ = JobResult{true, ok, std::move(message)};
    job_done_ = true;
    request_ = true;  // with an empty slot: the job has ended
    request_cv_.notify_all();
    lock.unlock();
    if (ui_) ui_->Wake();
    lock.lock();
  }
}

void Worker::RequestOnUiThread(const std::function<void()>& fn) {
  if (!OnWorkerThread()) {
    fn();
    return;
  }
  std::unique_lock lock(mutex_);
  request_fn_ = fn;
  request_ = true;
  request_cv_.notify_all();
  lock.unlock();
  if (ui_) ui_->Wake();
  lock.lock();
  start_cv_.wait(lock, [&] { return start_; });
  start_ = false;
  if (request_failed_) {
    request_failed_ = false;
    std::string message = std::move(request_error_);
    lock.unlock();
    RaiseText(message);
  }
}

void Worker::ServeRequest(std::unique_lock<std::mutex>& lock) {
  std::function<void()> fn = std::move(request_fn_);
  request_fn_ = nullptr;
  request_ = false;
  lock.unlock();
  std::string message;
  bool ok = Guard(fn, &message);
  if (ui_) ui_->RepaintNow();
  lock.lock();
  request_failed_ = !ok;
  request_error_ = std::move(message);
  start_ = true;
  start_cv_.notify_all();
}

Worker::Wait Worker::MessageWait(Clock::time_point deadline, bool limited,
                                 const std::function<void()>& tick, milliseconds tick_every) {
  Clock::time_point next_tick = Clock::now() + tick_every;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (request_) {
      if (request_fn_) {
        ServeRequest(lock);
        continue;
      }
      if (job_done_) {
        request_ = false;
        return Wait::kEnded;
      }
      request_ = false;
    }
    lock.unlock();
    Clock::time_point now = Clock::now();
    if (limited && now >= deadline) return Wait::kRunning;
    if (tick && now >= next_tick) {
      tick();
      next_tick = Clock::now() + tick_every;
      now = Clock::now();
    }
    Clock::time_point until = limited ? std::min(deadline, next_tick) : next_tick;
    auto wait = std::chrono::duration_cast<milliseconds>(until - now);
    if (wait < milliseconds(1)) wait = milliseconds(1);
    if (ui_) {
      ui_->ProcessEvents(wait);
      lock.lock();
    } else {
      lock.lock();
      request_cv_.wait_for(lock, wait, [&] { return request_; });
    }
  }
}

JobResult Worker::Run(JobFunction job, JobControl control, int cursor_kind, bool no_cancel,
                      bool progress, milliseconds poll) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ || running_ || !job) return JobResult{};
    running_ = true;
  }
  // A failure raised in the control function must not leave the job
  // behind: it counts as the answer 0.
  auto call = [control](int code) {
    int answer = 0;
    if (control) Guard([&] { answer = control(code); });
    return answer;
  };
  if (ui_) ui_->SetBusy(true, cursor_kind);
  if (cancel_hook_) cancel_hook_(false);
  call(kJobReset);
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { Loop(); });
      worker_id_ = thread_.get_id();
    }
    job_ = std::move(job);
    job_done_ = false;
    request_ = false;
    start_ = true;
  }
  start_cv_.notify_all();

  auto percent = [&] { return std::clamp(call(kJobPercent), 0, 100); };
  std::unique_ptr<ProgressDisplay> display;
  if (progress) {
    Wait w = MessageWait(Clock::now() + kProgressDelay, true, nullptr, kProgressTick);
    if (w == Wait::kRunning) {
      std::function<void()> on_cancel = [this, call] {
        if (cancel_hook_) cancel_hook_(true);
        call(kJobCancel);
      };
      if (ui_)
        display = ui_->ShowProgress(percent(), no_cancel,
                                    no_cancel ? std::function<void()>() : on_cancel);
      MessageWait(
          {}, false,
          [&] {
            if (display) display->SetPercent(percent());
          },
          kProgressTick);
    }
  } else {
    MessageWait(
        {}, false, [&] { call(kJobPoll); }, poll);
  }
  display.reset();
  if (ui_) ui_->SetBusy(false, cursor_kind);
  JobResult result;
  {
    std::lock_guard lock(mutex_);
    result = std::move(result_);
    result_ = JobResult{};
    running_ = false;
  }
  if (!result.ok && ui_ && !result.message.empty()) ui_->ShowError(result.message);
  return result;
}

JobResult Worker::RunJob(JobFunction job, JobControl control, int cursor_kind, bool no_cancel) {
  return Run(std::move(job), std::move(control), cursor_kind, no_cancel, true, kProgressTick);
}

JobResult Worker::RunJobPolling(JobFunction job, JobControl control, milliseconds interval) {
  if (interval < milliseconds(1)) interval = milliseconds(1);
  return Run(std::move(job), std::move(control), 0, false, false, interval);
}

void Worker::Shutdown() {
  std::unique_lock lock(mutex_);
  if (thread_.joinable()) {
    job_ = nullptr;
    start_ = true;
    lock.unlock();
    start_cv_.notify_all();
    thread_.join();
    lock.lock();
  }
  ended_ = true;
}

}  // namespace bl
