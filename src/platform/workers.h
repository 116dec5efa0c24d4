// Worker threads. Long work runs in a worker started at below-normal
// priority; the registry lets the exit sequence ask them to stop and wait
// for them. Workers poll the domain's own atomic interrupt flags; the
// platform's stop flag is set only at program exit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

enum class Priority { normal, below_normal };

// Starts fn in a new thread (denormals flushed to zero, its OpenMP team too).
// Returns the worker's id. No exception leaves the thread: one that reaches
// its top is written to the run log, handed to the failure reporter (the
// program shows it in its Messages dialog) and then to on_failure, which
// puts right what the worker left undone (a dialog left busy, a state half
// changed); the program goes on.
int start_worker(const std::string& name, std::function<void()> fn,
                 Priority priority = Priority::below_normal,
                 std::function<void(const std::string& what)> on_failure = nullptr);
// Installed by the program at start-up: how a worker's failure is shown
// (worker name, what went wrong). Without one, only the run log says it.
void set_worker_failure_reporter(std::function<void(const std::string& name, const std::string& what)> reporter);
int n_running_workers();
// Waits for every worker to end (pumping GUI work when on the GUI thread),
// their threads' own teardown included: once it returns true, no worker
// thread runs any more.
bool wait_for_workers(int timeout_ms);
// The same without a time limit: returns once every worker has ended (the
// exit, after asking them to stop; a worker that asks the user meanwhile
// is answered through the GUI work pumped here).
void wait_until_workers_end();
// Set at exit: every worker loop should end soon.
void request_workers_stop();
bool workers_stop_requested();
void reset_workers_stop();

// Pause gate: the worker calls pause_point(), which blocks while paused;
// resume() wakes it (and does nothing when it is not waiting).
class PauseGate {
 public:
  void pause();
  void resume();
  bool paused() const { return paused_.load(); }
  bool waiting() const { return waiting_.load(); }
  // Blocks while paused; returns at once otherwise (and on program stop).
  void pause_point();

 private:
  std::atomic<bool> paused_{false};
  std::atomic<bool> waiting_{false};
  std::mutex m_;
  std::condition_variable cv_;
};

}  // namespace platform
