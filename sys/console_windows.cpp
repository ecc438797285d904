// The console on Windows: UTF-8 text with CR LF line breaks, and the arguments as typed.
#include "console_platform.hpp"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace sys {

void set_up(system_console& sc) {
    // The console shows the UTF-8 text while the program runs; the console the user started
    // it from gets its code page back afterwards.
    sc.old_code_page = ::GetConsoleOutputCP();
    if (sc.old_code_page != 0) ::SetConsoleOutputCP(CP_UTF8);
    // The text goes out as bytes with CR LF line breaks, as in the file, so that redirected
    // output is the same as the file, and the console sees no extra CR.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    sc.con.newline = "\r\n";
}

void restore(system_console& sc) {
    if (sc.old_code_page != 0) ::SetConsoleOutputCP(sc.old_code_page);
}

// The arguments as typed, from the wide command line: the narrow argv would have lost every
// character outside the system's code page.
std::vector<std::string> program_args(int, char**) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; argv && i < argc; ++i) args.push_back(utf8(argv[i]));
    if (argv) ::LocalFree(argv);
    return args;
}

} // namespace sys
