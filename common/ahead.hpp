// Work done ahead on a second thread: the speed machinery of the MIDI reader, kept apart from
// what it speeds up. Each call says what it gives; where no second thread is worth it or can
// be had, the same work runs on the calling thread, with the same results.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

// Whether a second thread can run beside this one at all.
inline bool two_cores() {
    return std::thread::hardware_concurrency() >= 2;
}

// Runs `second` on another thread while `first` runs on this one, and returns when both are
// done; where no thread can be started, both run here, `first` then `second`. Neither may
// throw.
inline void run_both(const std::function<void()>& first, const std::function<void()>& second) {
    try {
        std::jthread other(second);
        first();
        return;
    } catch (const std::system_error&) {
        // No second thread to be had.
    }
    first();
    second();
}

// Hands `take` the items that `fill` makes, a batch of `Batch` at a time, in order, until a
// batch comes out short. `fill(out)` writes up to Batch items at out and returns how many.
// With `ahead`, `fill` runs on a second thread a few batches ahead of `take`. A failure of
// `fill` reaches the caller after the batches before it; a failure of `take` stops the filling
// and is passed on.
template <class T, std::size_t Batch>
void batches(bool ahead, const std::function<std::size_t(T* out)>& fill,
             const std::function<void(std::span<const T>)>& take) {
    constexpr std::size_t slots = 4;
    std::vector<T> items;
    auto here = [&] {
        items.resize(Batch);
        for (std::size_t n = Batch; n == Batch;) {
            n = fill(items.data());
            if (n > 0) take(std::span<const T>(items.data(), n));
        }
    };
    if (!ahead) return here();

    // A ring of batches: the filling thread fills batch `made % slots` while fewer than
    // `slots` are waiting, and this thread takes them in order.
    items.resize(Batch * slots);
    std::array<std::size_t, slots> sizes{};
    std::size_t made = 0, taken = 0;
    std::exception_ptr failure;
    std::mutex m;
    std::condition_variable_any changed;
    std::jthread filling;
    try {
        filling = std::jthread([&](std::stop_token stop) {
            try {
                for (std::size_t n = Batch; n == Batch;) {
                    {
                        std::unique_lock lock(m);
                        if (!changed.wait(lock, stop, [&] { return made - taken < slots; })) return;
                    }
                    n = fill(&items[(made % slots) * Batch]);
                    {
                        std::lock_guard lock(m);
                        sizes[made % slots] = n;
                        ++made;
                    }
                    changed.notify_all();
                }
            } catch (...) {
                std::lock_guard lock(m);
                failure = std::current_exception();
                sizes[made % slots] = 0;
                ++made;
            }
            changed.notify_all();
        });
    } catch (const std::system_error&) {
        // No second thread to be had.
        return here();
    }
    for (std::size_t n = Batch; n == Batch;) {
        std::size_t k;
        {
            std::unique_lock lock(m);
            changed.wait(lock, [&] { return made > taken; });
            k = taken % slots;
            n = sizes[k];
            if (n < Batch && failure) std::rethrow_exception(failure);
        }
        // Where `take` throws, leaving this scope stops the filling thread and waits for it.
        if (n > 0) take(std::span<const T>(&items[k * Batch], n));
        {
            std::lock_guard lock(m);
            ++taken;
        }
        changed.notify_all();
    }
}

} // namespace common
