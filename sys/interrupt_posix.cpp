// Interrupts on POSIX systems: the signals that end a program from the keyboard, the terminal
// or the system. The handler only marks the signal, as nothing else is safe inside it.
#include "sys.hpp"

#include <csignal>
#include <exception>
#include <iterator>
#include <pthread.h>
#include <unistd.h>

namespace sys {

namespace {

constexpr int stopping[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The signal that came while a window was open, the windows open, and the handlers from before
// the outermost one. One each per process, as signals are.
volatile std::sig_atomic_t caught = 0;
int open_windows = 0;
struct sigaction before[std::size(stopping)];

extern "C" void mark(int sig) {
    if (caught == 0) caught = sig;
}

} // namespace

interrupt_window::interrupt_window() {
    before_ = caught;
    if (open_windows++ > 0) return;
    caught = before_ = 0;
    struct sigaction act = {};
    act.sa_handler = mark;
    sigemptyset(&act.sa_mask);
    // Writes go on where a signal cut them short; the write loop looks at the mark.
    act.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(stopping); ++i)
        ::sigaction(stopping[i], &act, &before[i]);
}

void interrupt_window::close() {
    if (!open_) return;
    open_ = false;
    if (--open_windows == 0)
        for (std::size_t i = 0; i < std::size(stopping); ++i)
            ::sigaction(stopping[i], &before[i], nullptr);
    // Too late to stop the write: the file is complete, and the signal ends the program now.
    // With a failure on its way, the failure handler prints it first.
    if (caught != 0 && before_ == 0 && std::uncaught_exceptions() == 0) end_by_interrupt(caught);
}

interrupt_window::~interrupt_window() {
    close();
}

int interrupted() noexcept {
    return caught;
}

void end_by_interrupt(int which) {
    std::signal(which, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, which);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(which);
    ::_exit(128 + which); // where the signal's default is to go on
}

static_assert(sizeof(sigset_t) <= 256);

interrupt_hold::interrupt_hold() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stopping) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_));
}

interrupt_hold::~interrupt_hold() {
    // A signal that came meanwhile is delivered here, to the handler.
    ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}

} // namespace sys
