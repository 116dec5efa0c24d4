// Worker registry: start threads at below-normal priority, count them, and
// let the exit sequence stop and wait for them.
#include "platform/workers.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <omp.h>

#include <chrono>
#include <exception>
#include <new>
#include <thread>

#include "platform/gui_thread.h"
#include "platform/run_log.h"
#include "platform/system.h"

namespace platform {
namespace {
std::atomic<int> g_running{0};
std::atomic<int> g_next_id{1};
std::atomic<bool> g_stop{false};
std::mutex g_reporter_mutex;
std::function<void(const std::string&, const std::string&)> g_reporter;

// Says what stopped the worker, then lets its owner tidy up; neither may
// throw again out of the thread.
void report_worker_failure(const std::string& name, const std::string& what,
                           const std::function<void(const std::string&)>& on_failure) {
  try {
    run_log_write("The " + name + " stopped: " + what);
    std::function<void(const std::string&, const std::string&)> reporter;
    {
      std::lock_guard<std::mutex> lock(g_reporter_mutex);
      reporter = g_reporter;
    }
    if (reporter) reporter(name, what);
    if (on_failure) on_failure(what);
  } catch (...) {
  }
}
}  // namespace

void set_worker_failure_reporter(std::function<void(const std::string& name, const std::string& what)> reporter) {
  std::lock_guard<std::mutex> lock(g_reporter_mutex);
  g_reporter = std::move(reporter);
}

int start_worker(const std::string& name, std::function<void()> fn, Priority priority,
                 std::function<void(const std::string& what)> on_failure) {
  int id = g_next_id.fetch_add(1);
  g_running.fetch_add(1);
  std::thread t([fn = std::move(fn), priority, name, on_failure = std::move(on_failure)] {
    set_denormals_zero();
    if (priority == Priority::below_normal) {
      // Best effort: a raised nice value for this thread only.
      pid_t tid = pid_t(syscall(SYS_gettid));
      (void)setpriority(PRIO_PROCESS, id_t(tid), 5);
    }
    if (openmp_thread_limit() > 0) omp_set_num_threads(openmp_thread_limit());
    set_openmp_denormals_zero();
    std::string what;
    try {
      fn();
    } catch (const std::bad_alloc&) {
      what = "not enough memory";
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "an unknown error";
    }
    if (!what.empty()) report_worker_failure(name, what, on_failure);
    g_running.fetch_sub(1);
  });
  t.detach();
  return id;
}

int n_running_workers() { return g_running.load(); }

bool wait_for_workers(int timeout_ms) {
  return pump_until([] { return g_running.load() == 0; }, std::chrono::milliseconds(timeout_ms));
}

void request_workers_stop() { g_stop.store(true); }
bool workers_stop_requested() { return g_stop.load(); }
void reset_workers_stop() { g_stop.store(false); }

void PauseGate::pause() { paused_.store(true); }

void PauseGate::resume() {
  std::lock_guard<std::mutex> lock(m_);
  paused_.store(false);
  cv_.notify_all();
}

void PauseGate::pause_point() {
  std::unique_lock<std::mutex> lock(m_);
  if (!paused_.load()) return;
  waiting_.store(true);
  while (paused_.load() && !g_stop.load()) cv_.wait_for(lock, std::chrono::milliseconds(50));
  waiting_.store(false);
}

}  // namespace platform
