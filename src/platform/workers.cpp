// Worker registry: start threads at below-normal priority, count them, and
// let the exit sequence stop and wait for them.
#include "platform/workers.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <omp.h>

#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <vector>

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

// The workers' threads, kept joinable: a worker counts as ended when its
// work is done, but its thread still tears down its thread-local state and
// its OpenMP team after that. Joining the finished ones lets the exit
// sequence return only once that teardown is over, so that nothing of it
// runs while the process unloads the libraries it may still touch. The
// list lives as long as the process (a worker never waited for is left
// running at exit, as a detached thread would be).
struct WorkerThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};
std::mutex g_threads_mutex;
std::vector<WorkerThread>& worker_threads() {
  static auto* threads = new std::vector<WorkerThread>;
  return *threads;
}

// Joins the threads whose work has ended (never the caller's own).
void join_finished_threads() {
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    std::vector<WorkerThread>& all = worker_threads();
    const std::thread::id self = std::this_thread::get_id();
    for (size_t i = 0; i < all.size();) {
      if (all[i].done->load() && all[i].thread.get_id() != self) {
        finished.push_back(std::move(all[i].thread));
        all[i] = std::move(all.back());
        all.pop_back();
      } else {
        ++i;
      }
    }
  }
  for (std::thread& t : finished) t.join();
}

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
  join_finished_threads();
  int id = g_next_id.fetch_add(1);
  auto done = std::make_shared<std::atomic<bool>>(false);
  g_running.fetch_add(1);
  std::thread t([fn = std::move(fn), priority, name, on_failure = std::move(on_failure), done] {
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
    done->store(true);
    g_running.fetch_sub(1);
  });
  std::lock_guard<std::mutex> lock(g_threads_mutex);
  worker_threads().push_back({std::move(t), std::move(done)});
  return id;
}

int n_running_workers() { return g_running.load(); }

bool wait_for_workers(int timeout_ms) {
  if (!pump_until([] { return g_running.load() == 0; }, std::chrono::milliseconds(timeout_ms))) return false;
  join_finished_threads();
  return true;
}

void wait_until_workers_end() {
  while (!pump_until([] { return g_running.load() == 0; }, std::chrono::milliseconds(1000))) {
  }
  join_finished_threads();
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
