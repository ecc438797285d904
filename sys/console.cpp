#include "console_platform.hpp"

#include "sys.hpp"

#include <cstdio>
#include <new>

namespace sys {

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

void write_error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

system_console::system_console() : con{write_out, read_line, "\n", -1, write_error} {
    set_up(*this);
}

system_console::~system_console() {
    restore(*this);
}

std::string one_line(std::string_view text) {
    std::string out;
    for (char ch : text) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7F)
            out += ' ';
        else
            out += ch;
    }
    return out;
}

int guarded(console& con, const std::function<void()>& body, const std::function<void()>& flush) {
    const auto say = [&](std::string_view line) {
        con.write(line);
        con.write(con.newline);
    };
    std::string problem;
    try {
        body();
        flush();
        say(prompt);
        if (!con.read_line())
            throw sys::failure("入力が終わっているため、ENTERキーを待てませんでした");
        return 0;
    } catch (const sys::failure& e) {
        problem = e.what();
    } catch (const std::bad_alloc&) {
        problem = "メモリが足りません";
    } catch (const std::exception& e) {
        problem = std::string("予期しないエラーです: ") + e.what();
    }
    // Lines made before the failure, debug lines included, are printed before it.
    flush();
    say(one_line(problem));
    // The user asked the program to stop: it ends without waiting for Enter.
    if (int which = interrupted()) end_by_interrupt(which);
    say(prompt);
    return con.read_line() ? 0 : 1;
}

} // namespace sys
