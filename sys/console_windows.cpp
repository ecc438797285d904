// The console on Windows: UTF-8 text with CR LF line breaks, shown in a console window as
// UTF-16, and the arguments as typed.
#include "console_platform.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <shellapi.h>

namespace sys {

namespace {

// How many bytes of the text end with a whole character: a piece may stop inside one, whose
// first bytes then wait for the next piece.
std::size_t whole_characters(std::string_view text) {
    std::size_t lead = text.size();
    for (int back = 0; back < 3 && lead > 0; ++back) {
        unsigned char c = static_cast<unsigned char>(text[lead - 1]);
        if ((c & 0xC0) != 0x80) {
            // A lead byte: how long its character is, if it is one.
            std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return text.size() - (lead - 1) < need ? lead - 1 : text.size();
        }
        --lead;
    }
    return text.size();
}

// Writes to a console window in UTF-16, which shows every character whatever the console's
// code page (Windows' own console and Wine's alike); the bytes of a file or a pipe would not.
auto console_writer(HANDLE out) {
    auto held = std::make_shared<std::string>();
    return [out, held](std::string_view text) {
        held->append(text);
        const std::size_t n = whole_characters(*held);
        std::wstring wide = utf16(std::string_view(*held).substr(0, n), true).value_or(L"");
        held->erase(0, n);
        for (std::size_t at = 0; at < wide.size();) {
            DWORD done = 0;
            DWORD want = DWORD(std::min<std::size_t>(wide.size() - at, 1u << 14));
            if (!::WriteConsoleW(out, wide.data() + at, want, &done, nullptr) || done == 0) return;
            at += done;
        }
    };
}

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode);
}

} // namespace

void set_up(system_console& sc) {
    sc.con.newline = "\r\n";
    // A file or a pipe gets the text as bytes with CR LF line breaks, the same as the file,
    // without an extra CR.
    if (HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE); is_console(err))
        sc.con.warn = console_writer(err);
    else
        ::_setmode(::_fileno(stderr), _O_BINARY);
    if (HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE); is_console(out))
        sc.con.write = console_writer(out);
    else
        ::_setmode(::_fileno(stdout), _O_BINARY);
}

void restore(system_console&) {}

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
