// The waker where the system offers no way to watch a folder: the timeouts alone.
#include "sys.hpp"

#include <thread>

namespace sys {

struct folder_waker::impl {};

folder_waker::folder_waker() : p_(std::make_unique<impl>()) {}
folder_waker::~folder_waker() = default;

void folder_waker::watch(const std::vector<std::string>&) {}

bool folder_waker::wait(std::chrono::milliseconds most) {
    std::this_thread::sleep_for(most);
    return false;
}

} // namespace sys
