// The waker on Linux: inotify, one watch per folder, for the events that a save, a rename or a
// removal makes; the folder's own move or removal too, after which the timeouts take over.
#include "sys.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace sys {

struct folder_waker::impl {
    int fd = -1;
    std::vector<int> watches;
};

folder_waker::folder_waker() : p_(std::make_unique<impl>()) {
    p_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

folder_waker::~folder_waker() {
    if (p_->fd >= 0) ::close(p_->fd);
}

void folder_waker::watch(const std::vector<std::string>& folders) {
    if (p_->fd < 0) return;
    for (int w : p_->watches) ::inotify_rm_watch(p_->fd, w);
    p_->watches.clear();
    constexpr std::uint32_t events = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                     IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF;
    for (const std::string& f : folders) {
        int w = ::inotify_add_watch(p_->fd, f.c_str(), events | IN_ONLYDIR);
        if (w >= 0) p_->watches.push_back(w);
    }
}

bool folder_waker::wait(std::chrono::milliseconds most) {
    if (p_->fd < 0) {
        ::usleep(useconds_t(most.count()) * 1000);
        return false;
    }
    pollfd pfd{p_->fd, POLLIN, 0};
    int n = ::poll(&pfd, 1, int(most.count()));
    if (n <= 0) return false;
    // What happened is not kept: the caller compares stamps.
    alignas(inotify_event) char buf[16 * 1024];
    while (::read(p_->fd, buf, sizeof buf) > 0) {}
    return true;
}

} // namespace sys
