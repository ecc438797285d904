// The steps of replacing a file that differ between systems: one file per system implements
// them, sys/files.cpp puts them in order.
#pragma once

#include "sys.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace sys {

// A folder the system keeps open for the program, closed when this goes.
class folder_handle {
  public:
    folder_handle() = default;
    explicit folder_handle(std::intptr_t h) : h_(h) {}
    folder_handle(folder_handle&& o) noexcept : h_(std::exchange(o.h_, -1)) {}
    folder_handle& operator=(folder_handle&& o) noexcept {
        std::swap(h_, o.h_);
        return *this;
    }
    ~folder_handle();
    std::intptr_t get() const { return h_; }

  private:
    std::intptr_t h_ = -1; // the system's descriptor or handle
};

// What the output path leads to, looked at before anything is written.
struct target {
    std::string shown;     // the path as given, for descriptions
    std::string_view what; // what the file is, for descriptions
    std::string real;      // where the data go: symbolic links followed (UTF-8)
    bool exists = false;
    bool device = false; // a device or a pipe: written in place, since it cannot be renamed over
    bool create = false; // a new file: the naming never replaces one that is there
    // The existing file's owner and permissions, which the new file takes over (POSIX).
    std::uint32_t mode = 0, owner = 0, group = 0;
    // The folder the file is named in, opened as the path was looked at, and the file's name
    // there (POSIX): every later step goes from it, so that nothing changed on the path
    // meanwhile can lead the write elsewhere.
    folder_handle folder{};
    std::string name{};
};

// Reads into `into` at most `size` bytes, returning how many; 0 at the end.
using read_fn = std::function<std::size_t(std::uint8_t* into, std::size_t size)>;

// Reads everything `read` gives, up to the read limit; `too_large` fails past it. `expected`
// is the size the file says it has, 0 where it says none (a pipe, a device).
sys::bytes read_all(const read_fn& read, std::size_t expected,
                    const std::function<void()>& too_large);

// The characters that end a folder's part of a path.
extern const std::string_view file_separators;

// The name of a new file beside `real` (a path, UTF-8): hidden where a leading dot hides,
// kept short enough that it fits where the target's name fits, and marked as the program's own;
// `XXXXXX` stands for six letters or digits that the caller draws.
std::string temp_name(const std::string& real);
// Whether a name in a folder is of the pattern `temp_name` makes, for any target.
bool is_temp_name(std::string_view name);

// Looks at the output path and refuses one that may not be replaced: a folder, a file that
// may not be written, and in a shared folder (POSIX) a link, a file or a pipe of another user's.
target look_at(const std::string& path, std::string_view what);

// Looks at the path of a file to be made and refuses it where anything is there already, a
// link included, which is not followed, and where the way there is refused as look_at refuses.
target look_at_new(const std::string& path, std::string_view what);

// Writes the text straight into a device or a pipe.
void write_in_place(const target& t, const render_fn& render);

// The new file from its making to its end: either `keep` gives it the target's name, or it is
// removed, by `discard`, by the destructor, or by the system where the process dies first.
// No second file stays behind either way.
class temp_file {
  public:
    explicit temp_file(const target& t);
    ~temp_file();
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;

    void write(std::string_view piece);
    // Makes the written text durable before it gets the target's name.
    void flush();
    // Gives the complete file the target's name, in one step; for a new file (`create`), never
    // in place of one that is there.
    void keep();
    void discard() noexcept;
    // Hands the kept file's text to `echo`, by the cheapest way the system has; `render` makes
    // it again where the system has no better way.
    void echo_back(const render_fn& render, const emit_fn& echo, int echo_fd);

  private:
    void sync_folder();
    const target& t_;
    std::intptr_t handle_ = -1; // the system's descriptor or handle
    std::string name_;          // the file's name while it has one of its own (UTF-8)
    std::uint64_t written_ = 0, started_ = 0;
    bool kept_ = false;
};

} // namespace sys
