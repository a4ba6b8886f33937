#include "src/store/ordered_fetch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ZRNConfigManager {
namespace {

constexpr std::size_t results_ahead_per_thread = 4;

void one_after_another(std::size_t count, const std::function<void(std::size_t)>& fetch,
                       const std::function<void(std::size_t)>& apply) {
  for (std::size_t i = 0; i < count; ++i) {
    fetch(i);
    apply(i);
  }
}

}  // namespace

void fetch_in_order(std::size_t count, int parallelism, const std::function<void(std::size_t)>& fetch,
                    const std::function<void(std::size_t)>& apply) {
  if (parallelism <= 1 || count <= 1) return one_after_another(count, fetch, apply);
  const std::size_t threads_wanted = std::min(count, static_cast<std::size_t>(parallelism));
  const std::size_t window = results_ahead_per_thread * threads_wanted;

  std::mutex lock;
  std::condition_variable changed;
  std::vector<char> done(count, 0);
  std::vector<std::exception_ptr> failures(count);  // each written by its fetch before done[i]
  std::size_t next_to_fetch = 0;
  std::size_t applied = 0;
  bool stopping = false;

  auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return stopping || next_to_fetch >= count || next_to_fetch < applied + window; });
        if (stopping || next_to_fetch >= count) return;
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
  };

  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < threads_wanted; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: the work still gets done
    }
  }
  if (threads.empty()) return one_after_another(count, fetch, apply);

  auto end_threads = [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
  };
  try {
    for (std::size_t i = 0; i < count; ++i) {
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return done[i] != 0; });
      }
      if (failures[i]) std::rethrow_exception(failures[i]);
      apply(i);
      {
        std::lock_guard<std::mutex> guard(lock);
        applied = i + 1;
      }
      changed.notify_all();
    }
  } catch (...) {
    end_threads();
    throw;
  }
  end_threads();
}

}  // namespace ZRNConfigManager
