// The worker thread: every long job (scripts, find all, checksums, file
// comparison, splitting and joining, the parser choice, the calculator) runs
// on one worker thread while the user-interface thread keeps handling
// events.  A job still running after 800 ms gets a progress display with a
// Cancel button.  The worker never touches windows: it hands a function to
// the user-interface thread (RequestOnUiThread) and waits until it has run.
//
// The user-interface side is the small WorkerUi interface; the Qt program
// implements it with a progress dialog titled "title_worker_progress", tests
// with a fake event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bl {

// Codes of a job's control function (called on the user-interface thread).
enum JobControlCode : int {
  kJobReset = 0,    // before the job starts
  kJobCancel = 1,   // the user asked to cancel
  kJobPercent = 2,  // answer the progress in percent, 0 to 100
  kJobPoll = 3,     // periodic poll (jobs started with polling)
};
using JobControl = std::function<int(int code)>;
using JobFunction = std::function<void()>;

class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;  // destroying the display hides it
  virtual void SetPercent(int percent) = 0;
};

class WorkerUi {
 public:
  virtual ~WorkerUi() = default;
  // Disables the active top-level window and shows the busy cursor (its
  // form chosen by cursor_kind), or undoes both.
  virtual void SetBusy(bool busy, int cursor_kind) = 0;
  // Shows the progress display with the bar at percent; with no_cancel the
  // Cancel button is disabled and there is no close box.  The display calls
  // on_cancel when the user cancels.
  virtual std::unique_ptr<ProgressDisplay> ShowProgress(int percent, bool no_cancel,
                                                        std::function<void()> on_cancel) = 0;
  // Any thread: ends a ProcessEvents wait early (Qt: wake the event dispatcher).
  virtual void Wake() = 0;
  // User-interface thread: handles pending events, waiting at most max_wait
  // for the first one; returns early after Wake.
  virtual void ProcessEvents(std::chrono::milliseconds max_wait) = 0;
  // After a request ran: repaint the main window at once.
  virtual void RepaintNow() {}
  // The message of a job that ended with an error.
  virtual void ShowError(const std::string& message) = 0;
};

struct JobResult {
  bool ran = false;     // false when the worker has shut down (or a job already runs)
  bool ok = false;      // the job returned normally
  std::string message;  // the error message when it did not
};

class Worker {
 public:
  static constexpr std::chrono::milliseconds kProgressDelay{800};
  static constexpr std::chrono::milliseconds kProgressTick{100};

  // ui may be null (a program without windows): the calling thread then
  // simply waits for the job and serves its requests.
  explicit Worker(WorkerUi* ui);
  ~Worker() { Shutdown(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs the job on the worker thread to its end, keeping the user interface
  // alive; returns when it has ended.  A failure raised in the job ends it
  // and its message is shown.
  JobResult RunJob(JobFunction job, JobControl control, int cursor_kind = 0,
                   bool no_cancel = false);
  // As RunJob without a progress display; control(kJobPoll) is called after
  // every interval in which the job has not ended.
  JobResult RunJobPolling(JobFunction job, JobControl control, std::chrono::milliseconds interval);
  // Worker thread: runs fn on the user-interface thread and returns once it
  // has run.  A failure raised in fn is raised again here.  Called on the
  // user-interface thread, fn simply runs.
  void RequestOnUiThread(const std::function<void()>& fn);
  // At exit: ends the worker thread; later jobs do nothing.
  void Shutdown();

  bool ended() const;
  bool busy() const { return running_; }
  bool OnWorkerThread() const { return std::this_thread::get_id() == worker_id_; }
  // Sets (true) or clears (false) the cancel request; by default the
  // process-wide bl::CancelRequest() that document reads test.
  void SetCancelHook(std::function<void(bool)> hook) { cancel_hook_ = std::move(hook); }

 private:
  enum class Wait { kEnded, kRunning };
  JobResult Run(JobFunction job, JobControl control, int cursor_kind, bool no_cancel, bool progress,
                std::chrono::milliseconds poll);
  void Loop();
  void ServeRequest(std::unique_lock<std::mutex>& lock);
  Wait MessageWait(std::chrono::steady_clock::time_point deadline, bool limited,
                   const std::function<void()>& tick, std::chrono::milliseconds tick_every);

  WorkerUi* ui_;
  std::function<void(bool)> cancel_hook_;
  mutable std::mutex mutex_;
  std::condition_variable start_cv_;    // the start event (auto-reset)
  std::condition_variable request_cv_;  // the request event, when there is no WorkerUi
  bool start_ = false;
  bool request_ = false;  // the request event
  JobFunction job_;
  std::function<void()> request_fn_;  // the request slot
  std::string request_error_;
  bool request_failed_ = false;
  bool ended_ = false;
  bool job_done_ = false;
  JobResult result_;
  bool running_ = false;
  std::thread thread_;
  std::thread::id worker_id_;
};

}  // namespace bl
