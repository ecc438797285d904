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

// The signal that came while a window was open. One per process, as signals are.
volatile std::sig_atomic_t caught = 0;
struct sigaction before[std::size(stopping)];

extern "C" void mark(int sig) {
    if (caught == 0) caught = sig;
}

} // namespace

interrupt_window::interrupt_window() {
    caught = 0;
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
    for (std::size_t i = 0; i < std::size(stopping); ++i)
        ::sigaction(stopping[i], &before[i], nullptr);
    // Too late to stop the write: the file is complete, and the signal ends the program now.
    // With a failure on its way, the failure handler prints it first.
    if (caught != 0 && std::uncaught_exceptions() == 0) end_by_interrupt(caught);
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

} // namespace sys
