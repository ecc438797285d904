#include "app.hpp"

#include <csignal>
#include <cstdio>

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

} // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    // Past a file-size limit, write() then fails with EFBIG instead of the process dying.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::vector<std::string> args(argv, argv + argc);
    app::console con{write_out, read_line, "\n"};
    return app::run(args, con);
}
