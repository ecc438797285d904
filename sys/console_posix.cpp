// The console on POSIX systems: standard output and input as they are.
#include "console_platform.hpp"

#include <csignal>
#include <cstdio>

namespace sys {

void set_up(system_console& sc) {
    sc.con.fd = ::fileno(stdout);
    // A console that went away ends the echo, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit, write() then fails with EFBIG instead of the process dying.
    std::signal(SIGXFSZ, SIG_IGN);
}

void restore(system_console&) {}

std::vector<std::string> program_args(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace sys
