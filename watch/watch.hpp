// Watching files that other programs write: the rule that a changed file is taken only once it
// has stood still, and the folder a path is watched in. The stamps and the waker that returns
// early when a folder changes are the system layer's.
#pragma once

#include "../sys/sys.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace watch {

// The folder of a path as the waker takes it ("." for a bare name).
std::string folder_of(const std::string& path);

// The rule for files that other programs write: a change is taken once the stamps have stood
// still for `quiet`, so that a file is not read half-written.
class settle {
  public:
    using clock = std::chrono::steady_clock;
    settle() = default;
    explicit settle(clock::duration quiet) : quiet_(quiet) {}
    // The stamps looked at `now`. Returns true once they differ from the ones last taken and
    // have stayed the same for `quiet`; they are then the ones taken.
    bool look(const std::vector<sys::file_stamp>& now, clock::time_point at);
    // Takes these stamps as the current ones without waiting (at the start).
    void take(std::vector<sys::file_stamp> now) { taken_ = std::move(now); }
    // Whether a change is waiting to settle.
    bool waiting() const { return waiting_; }

  private:
    clock::duration quiet_ = std::chrono::milliseconds(200);
    std::vector<sys::file_stamp> taken_, seen_;
    clock::time_point since_{};
    bool waiting_ = false;
};

} // namespace watch
