// File access that is the same on every system, and the order of the steps that replace a
// file; sys/files_platform.hpp declares the steps each system does its own way.
#include "files_platform.hpp"

#include "../common/failure.hpp"

namespace sys {

namespace {

// An interrupt stops the write at the next piece: the new file is removed as after any other
// failure, and the line says that the target is as it was.
void stop_if_interrupted(const target& t, std::string_view stopped) {
    if (interrupted())
        throw common::failure(std::string(stopped) + "。" + std::string(t.what) + " " + t.shown +
                              " は元のままです");
}

} // namespace

void check_path(const std::string& path, std::string_view what) {
    if (path.empty()) throw common::failure(std::string(what) + " のパスが空です");
    if (path.find('\0') != std::string::npos)
        throw common::failure(std::string(what) + " のパスにNUL文字が含まれています");
}

void replace_file(const std::string& path, const render_fn& render, const emit_fn& echo,
                  int echo_fd, std::string_view what, std::string_view stopped) {
    check_path(path, what);
    const target t = look_at(path, what);
    if (t.device) {
        write_in_place(t, render);
        if (echo) render(echo);
        return;
    }
    interrupt_window window;
    temp_file file(t);
    render([&](std::string_view piece) {
        stop_if_interrupted(t, stopped);
        file.write(piece);
    });
    stop_if_interrupted(t, stopped);
    file.flush();
    stop_if_interrupted(t, stopped);
    file.keep();
    // The chart is complete and in place: an interrupt from here on ends the program.
    window.close();
    if (echo) file.echo_back(render, echo, echo_fd);
}

} // namespace sys
