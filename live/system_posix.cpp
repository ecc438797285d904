// The live view's system parts on POSIX systems: stop requests are signals, held back by the
// thread's signal mask; the forwarding page lives in a folder that mkdtemp makes for the user
// alone.
#include "inner.hpp"

#include "../sys/sys.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <unistd.h>

namespace live {

namespace {

constexpr int stopping[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The request that came. One per process, as signals are.
volatile std::sig_atomic_t requested = 0;
struct sigaction before[std::size(stopping)];

extern "C" void note_request(int sig) {
    if (requested == 0) requested = sig;
}

sigset_t stopping_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stopping) sigaddset(&set, sig);
    return set;
}

} // namespace

stop_requests::stop_requests() {
    requested = 0;
    struct sigaction act = {};
    act.sa_handler = note_request;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(stopping); ++i)
        ::sigaction(stopping[i], &act, &before[i]);
}

stop_requests::~stop_requests() {
    for (std::size_t i = 0; i < std::size(stopping); ++i)
        ::sigaction(stopping[i], &before[i], nullptr);
}

int stop_requests::which() const {
    return requested;
}

void stop_requests::end(int which) {
    sys::end_by_interrupt(which);
}

static_assert(sizeof(sigset_t) <= 256);

hold_requests::hold_requests() {
    sigset_t set = stopping_set();
    ::pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_));
}

hold_requests::~hold_requests() {
    // A signal that came meanwhile is delivered here, to the handler above.
    ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}

forward_file::forward_file(const std::string& address) {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/bmson-preview-XXXXXX";
    if (!::mkdtemp(name.data())) return; // the printed address is there all the same
    folder_ = name;
    const std::string path = folder_ + "/open.html";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        remove();
        return;
    }
    path_ = path;
    const std::string text = forward_page(address);
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) remove();
}

forward_file::~forward_file() {
    remove();
}

void forward_file::remove() noexcept {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
}

} // namespace live
