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
// Returns the worker's id.
int start_worker(const std::string& name, std::function<void()> fn,
                 Priority priority = Priority::below_normal);
int n_running_workers();
// Waits for every worker to end (pumping GUI work when on the GUI thread).
bool wait_for_workers(int timeout_ms);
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
