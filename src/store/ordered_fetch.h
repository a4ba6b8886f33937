// Fetches side by side, results applied in order: the one place where the store operations
// run concurrently, so that everything they decide from the results stays sequential.
#pragma once

#include <cstddef>
#include <functional>

namespace ZRNConfigManager {

// Runs fetch(i) for every i below count on up to `parallelism` threads, never more than a few
// times `parallelism` ahead of the last result applied (so at most that many results wait in
// memory), and apply(i) on the calling thread for i = 0, 1, ... each as soon as fetch(i) and
// every apply before it are done. Before the calling thread waits for a result not yet there,
// it calls waiting() (when given): what it can do meanwhile. parallelism 1 (or less) runs
// fetch(i) then apply(i) on the calling thread, one after another. fetch(i) runs on any
// thread, at the same time as other fetches and as apply(j) for j < i; it must touch only
// what is its own or safe to share. An exception from fetch(i) is thrown by the call in place
// of apply(i); one from apply or waiting stops the fetches; either way every fetch has ended
// before it leaves the call.
//
// The threads are the process's, kept between calls (starting eight costs about half a
// millisecond, more than a small synchronisation's own work) and ended after half a minute
// without work; they take none of the process's signals.
void fetch_in_order(std::size_t count, int parallelism, const std::function<void(std::size_t)>& fetch,
                    const std::function<void(std::size_t)>& apply, const std::function<void()>& waiting = {});

}  // namespace ZRNConfigManager
