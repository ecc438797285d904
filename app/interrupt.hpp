// Interrupts (Ctrl+C, a termination request, the console window closing) while the output file
// is being replaced: they stop the write instead of ending the program in the middle of it.
// One file per system implements this.
#pragma once

namespace app {

// While one lives, an interrupt only marks itself, for the write to stop at its next piece.
// Outside of it interrupts act as the system's default: they end the program. An interrupt
// that came too late to stop the write ends the program once the window closes, unless a
// failure is on its way to the failure handler, which then ends it.
class interrupt_window {
  public:
    interrupt_window();
    ~interrupt_window();
    interrupt_window(const interrupt_window&) = delete;
    interrupt_window& operator=(const interrupt_window&) = delete;
    // Ends the window early: from here on interrupts end the program again.
    void close();

  private:
    bool open_ = true;
};

// The interrupt that came while a window was open (a signal number, or a console event on
// Windows), or 0.
int interrupted() noexcept;

// Ends the program as the interrupt would have ended it by itself, with the system's status
// for it (128 + the signal's number in a POSIX shell).
[[noreturn]] void end_by_interrupt(int which);

} // namespace app
