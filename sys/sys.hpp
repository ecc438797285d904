// The system layer that every program shares: the console (its text, the final Enter and the
// one failure handler), file access by UTF-8 paths (reading with a limit, replacing a file in
// one step), interrupts, secrets, a private file, the watching of folders, opening a page in
// the user's browser, and the decoding of Japanese text in the system's legacy encoding.
// One file per system implements each; nothing above this layer asks which system it runs on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sys {

// The one exception type of a run: whatever goes wrong is thrown as a failure carrying the
// one-line description that the user sees. Every library throws it, and the programs' one
// failure handler (sys::guarded) prints it.
struct failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file's bytes in memory, as read: a vector whose room is not cleared as it is made, since
// the read writes every byte of it at once. A block of tens of megabytes cleared first would be
// written twice, and its pages first touched by the clearing, where they cost most.
// The standard allocator, save that an element made without a value is left uninitialized.
template <class T> struct uncleared : std::allocator<T> {
    template <class U> struct rebind { using other = uncleared<U>; };
    uncleared() = default;
    template <class U> uncleared(const uncleared<U>&) noexcept {}

    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using bytes = std::vector<std::uint8_t, uncleared<std::uint8_t>>;

// --- the console ---

// The console texts.
inline constexpr std::string_view separator =
    "-------------------------------------------------------------";
inline constexpr std::string_view written = "出力しました:";
inline constexpr std::string_view prompt = "ENTERキーで終了します";

// Where the run's text goes and where the final Enter comes from.
struct console {
    std::function<void(std::string_view)> write;
    std::function<bool()> read_line; // false at the end of input
    std::string_view newline = "\n";
    // The descriptor `write` writes to, where there is one and it is flushed after every
    // write: a long text, such as the chart's echo, is then copied to it by the system.
    int fd = -1;
    // Where warnings go, a line at a time with its line break (standard error), apart from
    // the run's text, which stays as it is; none where empty.
    std::function<void(std::string_view)> warn = {};
};

// The process's own console: standard output and input, and standard error for warnings, set
// up for UTF-8 text (on Windows a console window gets it as UTF-16, a file or a pipe as UTF-8
// bytes, with CR LF line breaks).
struct system_console {
    system_console();
    ~system_console();
    system_console(const system_console&) = delete;
    system_console& operator=(const system_console&) = delete;
    console con;
};

// The program's arguments in UTF-8, its own name first: on Windows from the wide command line,
// since the narrow one loses every character outside the system's code page.
std::vector<std::string> program_args(int argc, char** argv);

// Runs `body`, which writes its text to the console (through a buffer of its own, which `flush`
// hands on), then prints the prompt and waits for Enter. Any failure in it is printed as one
// line after what was written before it, then the prompt, and the wait. Returns the exit
// status: 0 once Enter came, 1 where the input had ended at the wait after a failure. A
// failure that an interrupt caused is printed, and then the program ends as the interrupt ends
// it, without the prompt.
int guarded(console& con, const std::function<void()>& body, const std::function<void()>& flush);

// A description made safe to print as one line: line breaks and other controls are shown as
// escapes.
std::string one_line(std::string_view text);

// --- files ---

// The most that is read of one file: far beyond any song, and it keeps a device that never
// ends, such as /dev/zero, from taking all of the memory.
inline constexpr std::uint64_t max_read = std::uint64_t(1) << 28;

// Line breaks of written text files: CR LF on Windows, LF elsewhere.
extern const std::string_view file_newline;

// Refuses an empty path, and one holding NUL, which the system would cut short and so open
// another file; `what` says what the file is, for descriptions.
void check_path(const std::string& path, std::string_view what);

// Reads the whole file; `what` says what the file is, for descriptions.
sys::bytes read_file(const std::string& path, std::string_view what);

// A file read a piece at a time, for files too large to hold whole, such as a chart of
// millions of notes; opened as read_file opens it.
class file_reader {
  public:
    file_reader(const std::string& path, std::string_view what);
    ~file_reader();
    file_reader(const file_reader&) = delete;
    file_reader& operator=(const file_reader&) = delete;
    // Up to `room` bytes into `to`; 0 at the end of the file.
    std::size_t read(char* to, std::size_t room);

  private:
    std::intptr_t handle_ = -1; // the system's descriptor or handle
    std::string path_, what_;
};

using emit_fn = std::function<void(std::string_view)>;
using render_fn = std::function<void(const emit_fn&)>;

// Replaces the file at `path` by the text that `render` produces, in one step: the text goes
// to a new file beside it, which is flushed and then renamed over the target. On any failure
// the target is untouched and no new file stays behind. Afterwards `echo`, where given, gets
// the same text once more: read back from the new file where that is cheaper than a second
// rendering, and copied by the system straight to `echo_fd` where that is given. `what` names
// the file in descriptions ("出力ファイル" for the chart); `stopped` begins the line of an
// interrupt, which says what was stopped. In a shared folder (sticky and writable by anyone,
// such as /tmp) nothing that another user owns is followed, replaced or written, at any part
// of the path and whoever owns the folder; every step goes from the folders opened as the path
// was looked at (POSIX). A job's chart is written through job::write_chart.
void replace_file(const std::string& path, const render_fn& render, const emit_fn& echo = {},
                  int echo_fd = -1, std::string_view what = "出力ファイル",
                  std::string_view stopped = "変換を中断しました");

// Writes a new file at `path` with the text that `render` produces, safely as replace_file
// does (a new file beside it, flushed, then named), but never in place of another: the last
// step refuses to replace any file, even one that appeared while the text was written, and so
// does a look before anything is written; the way there is refused as replace_file refuses
// it. `what` names the file in descriptions.
void create_file(const std::string& path, const render_fn& render, std::string_view what);

// Whether the two paths lead to one file (the same device and file number, or file ID on
// Windows), however they are spelled: links, `./`, letter case. False where either is missing.
bool same_file(const std::string& a, const std::string& b);

// Whether a file (not a folder) exists at the path.
bool file_exists(const std::string& path);

// The absolute path of the file or folder at `path` with every link, "." and ".." followed,
// as the system names it; nothing where there is none.
std::optional<std::string> real_path(const std::string& path);

// How many more files and sockets the process may open now before the system refuses it one;
// a number far beyond any need where the system sets no such limit.
std::size_t files_left();

// The system's reason for an error number, in the program's language.
std::string reason(int err);

// --- interrupts ---
//
// Interrupts: Ctrl+C, the system's termination requests and the console window closing
// (signals on POSIX systems, console events on Windows). One mechanism serves both the write of
// a file, which stops instead of ending the program in the middle of it, and the live view,
// which cleans up before it ends.

// While one lives, an interrupt only marks itself: for the write to stop at its next piece, for
// the live view to end at its next look. Outside of it interrupts act as the system's default:
// they end the program. An interrupt that came while it was open and was not acted on ends the
// program once the window closes, unless a failure is on its way to the failure handler, which
// then ends it. Windows nest (a chart replaced while the live view runs): an inner one shares
// the outer one's mark, and at its close ends the program only for an interrupt that came
// while it was open. Opened and closed on the program's main thread.
class interrupt_window {
  public:
    interrupt_window();
    ~interrupt_window();
    interrupt_window(const interrupt_window&) = delete;
    interrupt_window& operator=(const interrupt_window&) = delete;
    // Ends the window early: from here on interrupts end the program again (unless an outer
    // window is open).
    void close();

  private:
    bool open_ = true;
    int before_ = 0; // the mark when the window opened: an outer window's interrupt
};

// The interrupt that came while a window was open (a signal number, or a console event on
// Windows), or 0.
int interrupted() noexcept;

// Ends the program as the interrupt would have ended it by itself, with the system's status
// for it (128 + the signal's number in a POSIX shell).
[[noreturn]] void end_by_interrupt(int which);

// While one lives, interrupts wait on POSIX systems (the thread's signal mask), so that a
// file's replacement is finished rather than cut off; threads started meanwhile inherit the
// mask and leave interrupts to the thread that waits. Windows cannot hold console events back:
// one that comes meanwhile stops the replacement, which leaves the old file as it was.
class interrupt_hold {
  public:
    interrupt_hold();
    ~interrupt_hold();
    interrupt_hold(const interrupt_hold&) = delete;
    interrupt_hold& operator=(const interrupt_hold&) = delete;

  private:
    alignas(8) unsigned char saved_[256]; // what was held before, in the system's own form
};

// --- secrets ---

// Fills `out` from the system's generator of secrets; false where it gives none.
bool random_bytes(unsigned char* out, std::size_t size);

// `size` bytes from the generator of secrets as lower-case hexadecimal text; nothing where it
// gives none.
std::optional<std::string> random_hex(std::size_t size);

// --- a private file ---

// A file named `name` that holds `text`, readable by the user alone, in a new folder of its own
// in the system's temporary folder whose name begins with `prefix` (mode 0600 in a folder of
// mode 0700 on POSIX systems; a folder only the user may open on Windows), so that what it
// holds never shows where other users can read it; removed with its folder by `remove` or at
// the end. Where it cannot be made, its path is empty.
class private_file {
  public:
    private_file(std::string_view prefix, std::string_view name, std::string_view text);
    ~private_file();
    private_file(const private_file&) = delete;
    private_file& operator=(const private_file&) = delete;
    const std::string& path() const { return path_; }
    void remove() noexcept;

  private:
    std::string folder_, path_;
};

// --- watching files ---
//
// Folders are watched rather than files, since editors and sequencers often save by writing a
// new file and renaming it over the old one. The waker only saves time: whoever waits compares
// stamps after each wake, so that a change the system failed to report is still seen at the
// next timeout (inotify on Linux, ReadDirectoryChangesW on Windows, timeouts alone elsewhere).

// What changes when a file is written or replaced.
struct file_stamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // the system's time of the last write, in its own units
    std::int64_t changed = 0;  // POSIX: the inode's change time; Windows: the creation time
    std::uint64_t id = 0;      // POSIX: the inode (a file renamed over the old one has another)
    bool operator==(const file_stamp&) const = default;
};

file_stamp stamp_of(const std::string& path);

// Whether the file can be opened for reading now. On Windows a program that is writing it may
// hold it closed to others for a moment (a sharing violation), which passes; true elsewhere.
bool readable_now(const std::string& path);

// Returns early from a wait when anything changes in a set of folders.
class folder_waker {
  public:
    folder_waker();
    ~folder_waker();
    folder_waker(const folder_waker&) = delete;
    folder_waker& operator=(const folder_waker&) = delete;
    // Watches these folders from now on, instead of the ones before; a folder that cannot be
    // watched is left to the timeouts.
    void watch(const std::vector<std::string>& folders);
    // Waits until something changes in a watched folder or the time is up; true on a change.
    bool wait(std::chrono::milliseconds most);

  private:
    struct impl;
    std::unique_ptr<impl> p_;
};

// --- pages ---

// Opens the page with the default browser where the program has a console window of its own
// (it was dragged onto or double-clicked); does nothing elsewhere.
void open_page(const std::string& path);

// --- text ---

// Shift_JIS text as Windows writes it (code page 932, in which Japanese sequencers store names)
// decoded to UTF-8; nothing where the bytes are not text of that code page.
std::optional<std::string> cp932_to_utf8(std::string_view bytes);

#ifdef _WIN32
// --- text for Windows' wide functions ---

// UTF-8 as UTF-16, which Windows' wide functions take; nothing where it is not UTF-8, unless
// `lenient`, where each fault becomes U+FFFD.
std::optional<std::wstring> utf16(std::string_view utf8, bool lenient = false);
// UTF-16 from Windows as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(std::wstring_view utf16);
#endif

} // namespace sys
