// File access that is the same on every system, and the order of the steps that replace a
// file; sys/files_platform.hpp declares the steps each system does its own way.
#include "files_platform.hpp"

#include "../common/failure.hpp"

namespace sys {

namespace {

// An interrupt stops the write at the next piece: the new file is removed as after any other
// failure, and the line says that the target is as it was.
void stop_if_interrupted(const target& t) {
    if (!interrupted()) return;
    if (t.create)
        throw common::failure("中断しました。" + std::string(t.what) + " " + t.shown +
                              " は作っていません");
    throw common::failure("変換を中断しました。" + std::string(t.what) + " " + t.shown +
                          " は元のままです");
}

// The steps that write the text to a new file and give it the target's name.
void write_new(const target& t, const render_fn& render, const emit_fn& echo, int echo_fd) {
    interrupt_window window;
    temp_file file(t);
    render([&](std::string_view piece) {
        stop_if_interrupted(t);
        file.write(piece);
    });
    stop_if_interrupted(t);
    file.flush();
    stop_if_interrupted(t);
    file.keep();
    // The file is complete and in place: an interrupt from here on ends the program.
    window.close();
    if (echo) file.echo_back(render, echo, echo_fd);
}

} // namespace

void check_path(const std::string& path, std::string_view what) {
    if (path.empty()) throw common::failure(std::string(what) + " のパスが空です");
    if (path.find('\0') != std::string::npos)
        throw common::failure(std::string(what) + " のパスにNUL文字が含まれています");
}

void replace_file(const std::string& path, const render_fn& render, const emit_fn& echo,
                  int echo_fd, std::string_view what) {
    check_path(path, what);
    const target t = look_at(path, what);
    if (t.device) {
        write_in_place(t, render);
        if (echo) render(echo);
        return;
    }
    write_new(t, render, echo, echo_fd);
}

void create_file(const std::string& path, const render_fn& render, std::string_view what) {
    check_path(path, what);
    write_new(look_at_new(path, what), render, {}, -1);
}

} // namespace sys
