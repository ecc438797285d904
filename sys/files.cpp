// File access that is the same on every system, and the order of the steps that replace a
// file; sys/files_platform.hpp declares the steps each system does its own way.
#include "files_platform.hpp"

#include "pages.hpp"
#include "sys.hpp"

#include <algorithm>
#include <cctype>

namespace sys {

namespace {

// An interrupt stops the write at the next piece: the new file is removed as after any other
// failure, and the line says that the target is as it was; `stopped` says what was stopped.
void stop_if_interrupted(const target& t, std::string_view stopped) {
    if (!interrupted()) return;
    if (t.create)
        throw sys::failure("中断しました。" + std::string(t.what) + " " + t.shown +
                           " は作っていません");
    throw sys::failure(std::string(stopped) + "。" + std::string(t.what) + " " + t.shown +
                       " は元のままです");
}

// The steps that write the text to a new file and give it the target's name.
void write_new(const target& t, const render_fn& render, const emit_fn& echo, int echo_fd,
               std::string_view stopped) {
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
    // The file is complete and in place: an interrupt from here on ends the program.
    window.close();
    if (echo) file.echo_back(render, echo, echo_fd);
}

constexpr std::string_view temp_mark = ".smf2bmson-";

} // namespace

std::string temp_name(const std::string& real) {
    std::size_t slash = real.find_last_of(file_separators);
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return real.substr(0, base) + "." + real.substr(base, 200) + std::string(temp_mark) + "XXXXXX";
}

bool is_temp_name(std::string_view name) {
    if (!name.starts_with('.') || name.size() < 1 + temp_mark.size() + 6) return false;
    std::string_view end = name.substr(name.size() - 6);
    return name.substr(name.size() - 6 - temp_mark.size(), temp_mark.size()) == temp_mark &&
           std::all_of(end.begin(), end.end(),
                       [](char c) { return std::isalnum((unsigned char)c); });
}

// The bytes go into blocks taken as they come, as a pipe does not say how long it is: room
// for the limit taken at once would cost that much address space for every small job read
// from a pipe. A block holds at most as much as all before it (so blocks are few) and never
// reaches past the limit plus the one byte that shows a longer input; the blocks are joined
// once, each freed as soon as it is copied. A file that says its size is read into one block
// that ends one byte past it, and needs no joining. A block is not cleared first, and its
// pages are written in at once before the read fills them (sys::write_in).
sys::bytes read_all(const read_fn& read, std::size_t expected,
                    const std::function<void()>& too_large) {
    constexpr std::size_t least = std::size_t(1) << 16, most = std::size_t(1) << 26;
    const std::size_t limit = std::size_t(max_read) + 1;
    std::vector<sys::bytes> blocks;
    std::size_t total = 0, used = 0; // all bytes, and those in the last block
    for (;;) {
        if (blocks.empty() || used == blocks.back().size()) {
            if (total == limit) too_large();
            std::size_t size =
                blocks.empty() && expected > 0 ? expected + 1 : std::clamp(total, least, most);
            blocks.emplace_back(std::min(size, limit - total));
            sys::write_in(blocks.back().data(), blocks.back().size());
            used = 0;
        }
        sys::bytes& block = blocks.back();
        std::size_t n = read(block.data() + used, block.size() - used);
        if (n == 0) break;
        used += n;
        total += n;
    }
    if (total > max_read) too_large();
    blocks.back().resize(used);
    if (blocks.size() == 1) return std::move(blocks.back());
    sys::bytes bytes;
    bytes.reserve(total);
    sys::write_in(bytes.data(), total);
    for (sys::bytes& block : blocks) {
        bytes.insert(bytes.end(), block.begin(), block.end());
        sys::bytes().swap(block);
    }
    return bytes;
}

void check_path(const std::string& path, std::string_view what) {
    if (path.empty()) throw sys::failure(std::string(what) + " のパスが空です");
    if (path.find('\0') != std::string::npos)
        throw sys::failure(std::string(what) + " のパスにNUL文字が含まれています");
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
    write_new(t, render, echo, echo_fd, stopped);
}

void create_file(const std::string& path, const render_fn& render, std::string_view what) {
    check_path(path, what);
    write_new(look_at_new(path, what), render, {}, -1, {});
}

} // namespace sys
