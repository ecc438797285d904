#include "app.hpp"

#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

namespace {

bool read_line() {
    // A last line without its line break still counts as a line.
    char buf[256];
    bool any = false;
    while (std::fgets(buf, sizeof buf, stdin)) {
        std::string_view got(buf);
        if (!got.empty() && got.back() == '\n') return true;
        any = any || !got.empty();
    }
    return any;
}

void write_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

#ifdef _WIN32
// The arguments as typed, from the wide command line: the narrow argv would have lost every
// character outside the system's code page.
std::vector<std::string> wide_args() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; argv && i < argc; ++i) {
        int len = int(std::wcslen(argv[i]));
        int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], len, nullptr, 0, nullptr, nullptr);
        std::string arg(std::size_t(n > 0 ? n : 0), '\0');
        if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, argv[i], len, arg.data(), n, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    if (argv) ::LocalFree(argv);
    return args;
}

// The console shows the UTF-8 text while the program runs; the console the user started it
// from gets its code page back afterwards.
struct utf8_console {
    UINT old = ::GetConsoleOutputCP();
    utf8_console() {
        if (old != 0) ::SetConsoleOutputCP(CP_UTF8);
    }
    ~utf8_console() {
        if (old != 0) ::SetConsoleOutputCP(old);
    }
};
#endif

} // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    // Past a file-size limit, write() then fails with EFBIG instead of the process dying.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef _WIN32
    (void)argc;
    (void)argv;
    utf8_console utf8;
    // The text goes out as bytes with CR LF line breaks, as in the file, so that redirected
    // output is the same as the file, and the console sees no extra CR.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    std::vector<std::string> args = wide_args();
    app::console con{write_out, read_line, "\r\n"};
#else
    std::vector<std::string> args(argv, argv + argc);
    app::console con{write_out, read_line, "\n", ::fileno(stdout)};
#endif
    return app::run(args, con);
}
