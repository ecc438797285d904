// The waker where the system offers no way to watch a folder: the timeouts alone.
#include "watch.hpp"

#include <thread>

namespace watch {

struct waker::impl {};

waker::waker() : p_(std::make_unique<impl>()) {}
waker::~waker() = default;

void waker::watch(const std::vector<std::string>&) {}

bool waker::wait(std::chrono::milliseconds most) {
    std::this_thread::sleep_for(most);
    return false;
}

} // namespace watch
