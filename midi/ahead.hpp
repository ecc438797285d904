// Work on a second thread: two jobs at once (run_both), and batches made on one thread ahead
// of another that takes them in order (batches). Speed machinery only, kept apart from what it
// speeds up: each call says what it gives, and where no second thread is worth it or can be
// had, the same work runs on the calling thread, with the same results.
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

namespace midi {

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

// A ring of `Slots` batches between a thread that fills them and one that takes them in order.
template <class T, std::size_t Batch, std::size_t Slots> struct batch_ring {
    std::vector<T> items = std::vector<T>(Batch * Slots);
    std::array<std::size_t, Slots> sizes{};
    std::size_t made = 0, taken = 0;
    std::exception_ptr failure;
    std::mutex m;
    std::condition_variable_any changed;

    // The filling side: where the next batch goes, once there is room, or null when stopped.
    T* room(std::stop_token stop) {
        std::unique_lock lock(m);
        if (!changed.wait(lock, stop, [&] { return made - taken < Slots; })) return nullptr;
        return &items[(made % Slots) * Batch];
    }
    // The batch just filled holds n items; a failure ends the filling with an empty batch.
    void made_one(std::size_t n, std::exception_ptr fail = nullptr) {
        {
            std::lock_guard lock(m);
            if (fail) failure = fail;
            sizes[made % Slots] = n;
            ++made;
        }
        changed.notify_all();
    }
    // The taking side: the next batch, once it is there; a failure of the filling comes out
    // after the batches before it.
    std::span<const T> next() {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return made > taken; });
        std::size_t k = taken % Slots;
        if (sizes[k] < Batch && failure) std::rethrow_exception(failure);
        return std::span<const T>(&items[k * Batch], sizes[k]);
    }
    void took_one() {
        {
            std::lock_guard lock(m);
            ++taken;
        }
        changed.notify_all();
    }
};

// Hands `take` the items that `fill` makes, a batch of `Batch` at a time, in order, until a
// batch comes out short. `fill(out)` writes up to Batch items at out and returns how many.
// With `ahead`, `fill` runs on a second thread a few batches ahead of `take`. A failure of `fill`
// reaches the caller after the batches before it; a failure of `take` stops the filling and is
// passed on.
template <class T, std::size_t Batch>
void batches(bool ahead, const std::function<std::size_t(T* out)>& fill,
             const std::function<void(std::span<const T>)>& take) {
    auto here = [&] {
        std::vector<T> items(Batch);
        for (std::size_t n = Batch; n == Batch;) {
            n = fill(items.data());
            if (n > 0) take(std::span<const T>(items.data(), n));
        }
    };
    if (!ahead) return here();
    batch_ring<T, Batch, 4> ring;
    std::jthread filling;
    try {
        filling = std::jthread([&](std::stop_token stop) {
            try {
                for (std::size_t n = Batch; n == Batch;) {
                    T* out = ring.room(stop);
                    if (!out) return;
                    n = fill(out);
                    ring.made_one(n);
                }
            } catch (...) {
                ring.made_one(0, std::current_exception());
            }
        });
    } catch (const std::system_error&) {
        // No second thread to be had.
        return here();
    }
    // Where `take` throws, leaving this scope stops the filling thread and waits for it.
    for (std::size_t n = Batch; n == Batch;) {
        std::span<const T> batch = ring.next();
        n = batch.size();
        if (n > 0) take(batch);
        ring.took_one();
    }
}

} // namespace midi
