// Creation of a facade's process-wide instance: the pointer is tested before and after the
// creation lock is taken, so only the first calls ever lock.
#pragma once

#include <mutex>

namespace ZRNConfigManager {

// `instance` is a plain pointer (the facades export it as one), so it is read and written
// with atomic builtins: acquire and release pair the first test with the publication.
// An exception from `create` leaves the pointer null and the lock released.
template <typename T, typename Create>
T* shared_instance(T*& instance, std::mutex& lock, Create create) {
  if (T* existing = __atomic_load_n(&instance, __ATOMIC_ACQUIRE)) return existing;
  std::lock_guard<std::mutex> guard(lock);
  T* current = __atomic_load_n(&instance, __ATOMIC_RELAXED);
  if (current == nullptr) {
    current = create();
    __atomic_store_n(&instance, current, __ATOMIC_RELEASE);
  }
  return current;
}

}  // namespace ZRNConfigManager
