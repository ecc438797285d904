// Interrupts on Windows: Ctrl+C, Ctrl+Break and the closing of the console window (or the end
// of the session) arrive as console events, on a thread of their own.
#include "sys.hpp"

#include <windows.h>

#include <atomic>
#include <exception>

namespace sys {

namespace {

// The event that came while a window was open, plus one (Ctrl+C is event 0), or 0; and the
// windows open. One each per process, as the console's handlers are.
std::atomic<int> caught{0};
int open_windows = 0;

BOOL WINAPI mark(DWORD event) {
    int none = 0;
    caught.compare_exchange_strong(none, int(event) + 1);
    // Ctrl+C and Ctrl+Break let the program go on: a write stops at its next piece, the live
    // view cleans up, and the program ends itself. The closing of the window ends the program
    // once this returns, so it waits for the program to end itself first; the system allows
    // it a few seconds, and should they run out, it deletes the unfinished file itself.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(10000);
    return TRUE;
}

} // namespace

interrupt_window::interrupt_window() {
    before_ = caught;
    if (open_windows++ > 0) return;
    caught = before_ = 0;
    ::SetConsoleCtrlHandler(mark, TRUE);
}

void interrupt_window::close() {
    if (!open_) return;
    open_ = false;
    if (--open_windows == 0) ::SetConsoleCtrlHandler(mark, FALSE);
    // Too late to stop the write: the file is complete, and the program ends now. With a
    // failure on its way, the failure handler prints it first.
    const int which = caught;
    if (which != 0 && before_ == 0 && std::uncaught_exceptions() == 0) end_by_interrupt(which);
}

interrupt_window::~interrupt_window() {
    close();
}

int interrupted() noexcept {
    return caught;
}

void end_by_interrupt(int) {
    // The status of a program that Ctrl+C ended (STATUS_CONTROL_C_EXIT).
    ::ExitProcess(0xC000013A);
}

interrupt_hold::interrupt_hold() {}
interrupt_hold::~interrupt_hold() {}

} // namespace sys
