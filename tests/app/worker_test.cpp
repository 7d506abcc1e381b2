#include "app/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"

namespace bl {
namespace {

using namespace std::chrono_literals;

// A headless user interface: an event queue that the UI thread drains.
class FakeUi : public WorkerUi {
 public:
  struct FakeProgress : ProgressDisplay {
    FakeUi* ui;
    explicit FakeProgress(FakeUi* owner) : ui(owner) {}
    ~FakeProgress() override { ui->progress_visible = false; }
    void SetPercent(int percent) override { ui->percents.push_back(percent); }
  };

  void SetBusy(bool busy, int) override { busy_calls.push_back(busy); }
  std::unique_ptr<ProgressDisplay> ShowProgress(int percent, bool no_cancel,
                                                std::function<void()> on_cancel) override {
    ++progress_shown;
    progress_visible = true;
    shown_no_cancel = no_cancel;
    cancel = std::move(on_cancel);
    percents.push_back(percent);
    if (cancel_when_shown && cancel) cancel();
    return std::make_unique<FakeProgress>(this);
  }
  void Wake() override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    cv_.notify_all();
  }
  void ProcessEvents(std::chrono::milliseconds max_wait) override {
    EXPECT_EQ(std::this_thread::get_id(), ui_thread);
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, max_wait, [&] { return woken_; });
    woken_ = false;
    ++pumps;
  }
  void RepaintNow() override { ++repaints; }
  void ShowError(const std::string& message) override { errors.push_back(message); }

  std::thread::id ui_thread = std::this_thread::get_id();
  std::vector<bool> busy_calls;
  std::vector<int> percents;
  std::vector<std::string> errors;
  std::function<void()> cancel;
  bool cancel_when_shown = false;
  int progress_shown = 0;
  bool progress_visible = false;
  bool shown_no_cancel = false;
  int pumps = 0;
  int repaints = 0;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

TEST(Worker, ShortJobShowsNoProgress) {
  FakeUi ui;
  Worker worker(&ui);
  std::vector<int> codes;
  std::thread::id job_thread;
  JobResult r = worker.RunJob([&] { job_thread = std::this_thread::get_id(); },
                              [&](int code) {
                                codes.push_back(code);
                                return 0;
                              });
  EXPECT_TRUE(r.ran);
  EXPECT_TRUE(r.ok);
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_EQ(ui.progress_shown, 0);
  EXPECT_EQ(codes, std::vector<int>{kJobReset});
  EXPECT_EQ(ui.busy_calls, (std::vector<bool>{true, false}));
  // The worker thread is kept for the next job.
  std::thread::id second;
  worker.RunJob([&] { second = std::this_thread::get_id(); }, nullptr);
  EXPECT_EQ(second, job_thread);
}

TEST(Worker, LongJobShowsProgressUntilItEnds) {
  FakeUi ui;
  Worker worker(&ui);
  std::atomic<int> percent{5};
  JobResult r = worker.RunJob(
      [&] {
        for (int i = 0; i < 12; ++i) {
          std::this_thread::sleep_for(100ms);
          percent = 5 + i * 8;
        }
      },
      [&](int code) { return code == kJobPercent ? percent.load() : 0; }, 0, true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(ui.progress_shown, 1);
  EXPECT_TRUE(ui.shown_no_cancel);
  EXPECT_FALSE(ui.cancel);  // no-cancel job: no cancel action
  EXPECT_FALSE(ui.progress_visible);
  ASSERT_GE(ui.percents.size(), 2u);
  EXPECT_GE(ui.percents.front(), 5);
  EXPECT_TRUE(std::is_sorted(ui.percents.begin(), ui.percents.end()));
}

TEST(Worker, CancelReachesTheControlFunctionAndTheCancelRequest) {
  FakeUi ui;
  ui.cancel_when_shown = true;
  Worker worker(&ui);
  std::atomic<bool> cancelled{false};
  std::vector<bool> requests;
  worker.SetCancelHook([&](bool set) { requests.push_back(set); });
  JobResult r = worker.RunJob(
      [&] {
        while (!cancelled) std::this_thread::sleep_for(5ms);
        Raise("Cancelled by user.");
      },
      [&](int code) {
        if (code == kJobCancel) cancelled = true;
        return 0;
      });
  EXPECT_TRUE(r.ran);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Cancelled by user.");
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Cancelled by user."});
  EXPECT_EQ(requests, (std::vector<bool>{false, true}));
}

TEST(Worker, CancelSetsTheProcessWideRequestByDefault) {
  FakeUi ui;
  ui.cancel_when_shown = true;
  Worker worker(&ui);
  CancelRequest().Set();  // left over from an earlier job: cleared at the start
  bool cleared_at_start = false;
  JobResult r = worker.RunJob(
      [&] {
        cleared_at_start = !CancelRequest().IsSet();
        while (!CancelRequest().IsSet()) std::this_thread::sleep_for(5ms);
      },
      nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(cleared_at_start);
  CancelRequest().Clear();
}

TEST(Worker, TenThousandRequestsRunOnTheUiThreadInOrder) {
  FakeUi ui;
  Worker worker(&ui);
  std::vector<int> done;
  bool all_on_ui = true;
  JobResult r = worker.RunJob(
      [&] {
        for (int i = 0; i < 10000; ++i) {
          worker.RequestOnUiThread([&, i] {
            all_on_ui = all_on_ui && std::this_thread::get_id() == ui.ui_thread;
            done.push_back(i);
          });
          // Each request has run before it returns.
          if (done.size() != static_cast<size_t>(i + 1)) Raise("request %d returned early", i);
        }
      },
      nullptr);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(all_on_ui);
  ASSERT_EQ(done.size(), 10000u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(done[i], i);
  EXPECT_EQ(ui.repaints, 10000);
}

TEST(Worker, FailureInARequestIsRaisedInTheJob) {
  FakeUi ui;
  Worker worker(&ui);
  bool after = false;
  JobResult r = worker.RunJob(
      [&] {
        worker.RequestOnUiThread([] { Raise("bad node %d", 3); });
        after = true;
      },
      nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "bad node 3");
  EXPECT_FALSE(after);
  // The worker still runs later jobs.
  EXPECT_TRUE(worker.RunJob([] {}, nullptr).ok);
}

TEST(Worker, FailingControlFunctionDoesNotStopTheJob) {
  FakeUi ui;
  Worker worker(&ui);
  int polls = 0;
  JobResult r = worker.RunJobPolling([] { std::this_thread::sleep_for(100ms); },
                                     [&](int code) -> int {
                                       if (code == kJobPoll) ++polls;
                                       Raise("control failed");
                                     },
                                     10ms);
  EXPECT_TRUE(r.ok);
  EXPECT_GT(polls, 1);
  EXPECT_TRUE(worker.RunJob([] {}, nullptr).ok);
}

TEST(Worker, PollingJobIsPolledAndShowsNoProgress) {
  FakeUi ui;
  Worker worker(&ui);
  std::atomic<int> polls{0};
  JobResult r = worker.RunJobPolling([&] { std::this_thread::sleep_for(300ms); },
                                     [&](int code) {
                                       if (code == kJobPoll) ++polls;
                                       return 0;
                                     },
                                     20ms);
  EXPECT_TRUE(r.ok);
  EXPECT_GE(polls.load(), 3);
  EXPECT_EQ(ui.progress_shown, 0);
}

TEST(Worker, JobAfterShutdownDoesNothing) {
  FakeUi ui;
  Worker worker(&ui);
  EXPECT_TRUE(worker.RunJob([] {}, nullptr).ok);
  worker.Shutdown();
  EXPECT_TRUE(worker.ended());
  bool ran = false;
  JobResult r = worker.RunJob([&] { ran = true; }, nullptr);
  EXPECT_FALSE(r.ran);
  EXPECT_FALSE(ran);
  worker.Shutdown();  // twice is harmless
  // A worker that never ran a job shuts down too.
  Worker idle(&ui);
  idle.Shutdown();
  EXPECT_FALSE(idle.RunJob([&] { ran = true; }, nullptr).ran);
  EXPECT_FALSE(ran);
}

TEST(Worker, RunsWithoutAUserInterface) {
  Worker worker(nullptr);
  std::thread::id caller = std::this_thread::get_id();
  std::vector<int> done;
  std::atomic<int> percent_asked{0};
  JobResult r = worker.RunJob(
      [&] {
        for (int i = 0; i < 1000; ++i) {
          worker.RequestOnUiThread([&, i] {
            if (std::this_thread::get_id() == caller) done.push_back(i);
          });
        }
        std::this_thread::sleep_for(900ms);  // past the progress delay: no display to show
      },
      [&](int code) {
        if (code == kJobPercent) ++percent_asked;
        return 0;
      });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(done.size(), 1000u);
  EXPECT_EQ(percent_asked.load(), 0);
  EXPECT_FALSE(worker.RunJob([] { Raise("failed"); }, nullptr).ok);
}

TEST(Worker, RequestFromTheUiThreadRunsDirectly) {
  FakeUi ui;
  Worker worker(&ui);
  int n = 0;
  worker.RequestOnUiThread([&] { ++n; });
  EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace bl
