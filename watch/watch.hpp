// Watching files that other programs write: a file's stamp (what changes when it is written
// or replaced), a waker that returns early when anything changes in a set of folders, and the
// rule that a changed file is taken only once it has stood still.
//
// Folders are watched rather than files, since editors and sequencers often save by writing a
// new file and renaming it over the old one. The waker only saves time: whoever waits compares
// stamps after each wake, so a change the system failed to report is still seen at the next
// timeout. One file per system implements the waker (inotify on Linux, ReadDirectoryChangesW on
// Windows, timeouts alone elsewhere) and the stamps.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace watch {

struct stamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // the system's time of the last write, in its own units
    std::int64_t changed = 0;  // POSIX: the inode's change time; Windows: the creation time
    std::uint64_t id = 0;      // POSIX: the inode (a file renamed over the old one has another)
    bool operator==(const stamp&) const = default;
};

stamp stamp_of(const std::string& path);

// Whether the file can be opened for reading now. On Windows a program that is writing it may
// hold it closed to others for a moment (a sharing violation), which passes; true elsewhere.
bool readable_now(const std::string& path);

// The folder of a path as the waker takes it ("." for a bare name).
std::string folder_of(const std::string& path);

class waker {
  public:
    waker();
    ~waker();
    waker(const waker&) = delete;
    waker& operator=(const waker&) = delete;
    // Watches these folders from now on, instead of the ones before; a folder that cannot be
    // watched is left to the timeouts.
    void watch(const std::vector<std::string>& folders);
    // Waits until something changes in a watched folder or the time is up; true on a change.
    bool wait(std::chrono::milliseconds most);

  private:
    struct impl;
    std::unique_ptr<impl> p_;
};

// The rule for files that other programs write: a change is taken once the stamps have stood
// still for `quiet`, so that a file is not read half-written.
class settle {
  public:
    using clock = std::chrono::steady_clock;
    settle() = default;
    explicit settle(clock::duration quiet) : quiet_(quiet) {}
    // The stamps looked at `now`. Returns true once they differ from the ones last taken and
    // have stayed the same for `quiet`; they are then the ones taken.
    bool look(const std::vector<stamp>& now, clock::time_point at);
    // Takes these stamps as the current ones without waiting (at the start).
    void take(std::vector<stamp> now) { taken_ = std::move(now); }
    // Whether a change is waiting to settle.
    bool waiting() const { return waiting_; }

  private:
    clock::duration quiet_ = std::chrono::milliseconds(200);
    std::vector<stamp> taken_, seen_;
    clock::time_point since_{};
    bool waiting_ = false;
};

} // namespace watch
