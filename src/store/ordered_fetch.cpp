#include "src/store/ordered_fetch.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ZRNConfigManager {
namespace {

constexpr std::size_t results_ahead_per_thread = 4;

// The process's fetch threads: each job runs on an idle one, or on one started for it.
class worker_pool {
 public:
  static worker_pool& process() {
    static worker_pool* const pool = new worker_pool;  // never destroyed: its threads may outlive exit
    return *pool;
  }

  // False when no thread could take the job.
  bool run(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
    if (idle_ >= jobs_.size()) {
      wake_.notify_one();
      return true;
    }
    try {
      // The pool's threads take none of the process's signals: they stay for the threads the
      // process means them for (a tool waiting for Ctrl-C, for one).
      sigset_t every_signal, previous;
      sigfillset(&every_signal);
      pthread_sigmask(SIG_SETMASK, &every_signal, &previous);
      std::thread worker(&worker_pool::work, this);
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      worker.detach();
    } catch (const std::system_error&) {
      jobs_.pop_back();
      return false;
    }
    return true;
  }

 private:
  static constexpr std::chrono::seconds idle_limit{30};

  void work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      ++idle_;
      const bool given = wake_.wait_for(guard, idle_limit, [this] { return !jobs_.empty(); });
      --idle_;
      if (!given) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      guard.unlock();
      job();
      job = nullptr;  // what it holds goes before the lock is taken again
      guard.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;  // threads waiting for a job
};

void one_after_another(std::size_t count, const std::function<void(std::size_t)>& fetch,
                       const std::function<void(std::size_t)>& apply) {
  for (std::size_t i = 0; i < count; ++i) {
    fetch(i);
    apply(i);
  }
}

}  // namespace

void fetch_in_order(std::size_t count, int parallelism, const std::function<void(std::size_t)>& fetch,
                    const std::function<void(std::size_t)>& apply, const std::function<void()>& waiting) {
  if (parallelism <= 1 || count <= 1) return one_after_another(count, fetch, apply);
  const std::size_t threads_wanted = std::min(count, static_cast<std::size_t>(parallelism));
  const std::size_t window = results_ahead_per_thread * threads_wanted;

  std::mutex lock;
  std::condition_variable changed;
  std::vector<char> done(count, 0);
  std::vector<std::exception_ptr> failures(count);  // each written by its fetch before done[i]
  std::size_t next_to_fetch = 0;
  std::size_t applied = 0;
  std::size_t running = 0;  // jobs that have not ended
  bool stopping = false;

  auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return stopping || next_to_fetch >= count || next_to_fetch < applied + window; });
        if (stopping || next_to_fetch >= count) break;
        i = next_to_fetch++;
      }
      try {
        fetch(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> guard(lock);
        done[i] = 1;
      }
      changed.notify_all();
    }
    std::lock_guard<std::mutex> guard(lock);
    --running;
    changed.notify_all();
  };

  // Counted apart from `running`: a job may have done every fetch and ended before the last
  // one is handed over, and those fetches must not run again here.
  std::size_t handed_over = 0;
  for (; handed_over < threads_wanted; ++handed_over) {
    {
      std::lock_guard<std::mutex> guard(lock);
      ++running;
    }
    if (worker_pool::process().run(work)) continue;
    std::lock_guard<std::mutex> guard(lock);
    --running;
    break;  // fewer threads, or none: the work still gets done
  }
  if (handed_over == 0) return one_after_another(count, fetch, apply);

  // The jobs use this frame: the call returns only once each has ended.
  auto end_jobs = [&] {
    std::unique_lock<std::mutex> guard(lock);
    stopping = true;
    changed.notify_all();
    changed.wait(guard, [&] { return running == 0; });
  };
  try {
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_lock<std::mutex> guard(lock);
      if (done[i] == 0 && waiting) {
        guard.unlock();
        waiting();
        guard.lock();
      }
      changed.wait(guard, [&] { return done[i] != 0; });
      guard.unlock();
      if (failures[i]) std::rethrow_exception(failures[i]);
      apply(i);
      guard.lock();
      applied = i + 1;
      guard.unlock();
      changed.notify_all();
    }
  } catch (...) {
    end_jobs();
    throw;
  }
  end_jobs();
}

}  // namespace ZRNConfigManager
