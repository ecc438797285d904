// File access on Windows. Paths arrive as UTF-8 and are opened through the wide (UTF-16)
// functions, so that any name, Japanese included, works whatever the system's code page.
#include "files_platform.hpp"

#include "sys.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace sys {

const std::string_view file_newline = "\r\n";
const std::string_view file_separators = "\\/:";

namespace {

// Relative paths start at the working folder, which is not always the job file's folder (a
// job dragged onto the program runs from elsewhere): a path not found says where it was looked.
std::string where_looked(const std::string& path, DWORD err) {
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return "";
    bool drive = path.size() >= 2 && path[1] == ':';
    bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
    if (rooted || (drive && path.size() >= 3 && (path[2] == '\\' || path[2] == '/'))) return "";
    std::wstring cwd(MAX_PATH, L'\0');
    DWORD n = ::GetCurrentDirectoryW(DWORD(cwd.size()), cwd.data());
    if (n >= cwd.size()) {
        cwd.resize(n);
        n = ::GetCurrentDirectoryW(DWORD(cwd.size()), cwd.data());
    }
    if (n == 0 || n >= cwd.size()) return "";
    return "（相対パスは作業フォルダ " + utf8(cwd.substr(0, n)) + " から探します）";
}

[[noreturn]] void fail(std::string_view what, const std::string& path, std::string_view doing,
                       DWORD err) {
    throw sys::failure(std::string(what) + " " + path + " を" + std::string(doing) + ": " +
                       reason(static_cast<int>(err)) + where_looked(path, err));
}

std::wstring widen(const std::string& path, std::string_view what) {
    check_path(path, what);
    std::optional<std::wstring> wide = utf16(path);
    if (!wide) throw sys::failure(std::string(what) + " のパスが正しいUTF-8ではありません");
    return std::move(*wide);
}

struct handle_guard {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~handle_guard() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// Codes that mingw-w64's headers lack.
constexpr DWORD error_folder = 336;          // ERROR_DIRECTORY_NOT_SUPPORTED
constexpr DWORD error_quota_exceeded = 1295; // ERROR_DISK_QUOTA_EXCEEDED

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_folder(const std::wstring& path) {
    DWORD attrs = ::GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

void write_all(HANDLE h, std::string_view data, std::string_view what, const std::string& path) {
    while (!data.empty()) {
        DWORD want = DWORD(data.size() < (1u << 30) ? data.size() : (1u << 30));
        DWORD done = 0;
        if (!::WriteFile(h, data.data(), want, &done, nullptr))
            fail(what, path, "書き込めません", ::GetLastError());
        data.remove_prefix(done);
    }
}

// What lies at the output path: nothing, a folder, a disk file (`real` is where its data
// are, a symbolic link followed, as opening it for writing would follow it) or a device.
struct inspected {
    bool exists = false;
    bool folder = false;
    bool disk = true;
    bool read_only = false;
    std::wstring real;
    DWORD error = ERROR_SUCCESS; // why it could not be looked at, when it exists
};

inspected inspect(const std::wstring& path) {
    inspected t{false, false, true, false, path};
    handle_guard f{::CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) t.error = err;
        return t;
    }
    t.exists = true;
    t.disk = ::GetFileType(f.h) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info;
    if (t.disk && ::GetFileInformationByHandle(f.h, &info)) {
        t.folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        t.read_only = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
    }
    DWORD own = ::GetFileAttributesW(path.c_str());
    if (t.disk && own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::wstring real(MAX_PATH, L'\0');
        DWORD n = ::GetFinalPathNameByHandleW(f.h, real.data(), DWORD(real.size()), 0);
        if (n >= real.size()) {
            real.resize(n);
            n = ::GetFinalPathNameByHandleW(f.h, real.data(), DWORD(real.size()), 0);
        }
        if (n > 0 && n < real.size()) t.real = real.substr(0, n);
    }
    return t;
}

} // namespace

folder_handle::~folder_handle() {
    if (h_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(h_));
}

std::string reason(int err) {
    switch (DWORD(err)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return "ファイルまたはフォルダが見つかりません";
    case ERROR_ACCESS_DENIED:
        return "アクセスが許可されていません";
    case error_folder:
        return "ファイルではなくフォルダです";
    case ERROR_DIRECTORY:
        return "パスの途中にフォルダではないものがあります";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "ディスクの空きが足りません";
    case error_quota_exceeded:
        return "ディスクの使用量の上限に達しました";
    case ERROR_FILE_TOO_LARGE:
        return "ファイルが大きすぎます";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return "同じ名前のファイルがすでにあります";
    case ERROR_WRITE_PROTECT:
        return "読み取り専用の場所です";
    case ERROR_FILENAME_EXCED_RANGE:
        return "パスが長すぎます";
    case ERROR_CANT_RESOLVE_FILENAME:
        return "シンボリックリンクが多すぎるか循環しています";
    case ERROR_TOO_MANY_OPEN_FILES:
        return "開いているファイルが多すぎます";
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return "入出力エラーが起きました";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return "メモリが足りません";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "ほかのプログラムが使用中です";
    case ERROR_INVALID_NAME:
        return "ファイル名に使えない文字が含まれています";
    case ERROR_NOT_READY:
        return "ドライブの準備ができていません";
    default:
        break;
    }
    // Anything rarer in the system's own words.
    wchar_t* text = nullptr;
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(err), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring said = n > 0 && text ? std::wstring(text, n) : std::wstring();
    if (text) ::LocalFree(text);
    while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L' '))
        said.pop_back();
    if (said.empty()) return "Windowsのエラー " + std::to_string(DWORD(err));
    return utf8(said);
}

namespace {

HANDLE open_to_read(const std::string& path, std::string_view what) {
    std::wstring wide = widen(path, what);
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        // A folder cannot be opened as a file at all; say so instead of "access denied".
        if (is_folder(wide)) err = error_folder;
        fail(what, path, "開けません", err);
    }
    return h;
}

} // namespace

file_reader::file_reader(const std::string& path, std::string_view what)
    : handle_(reinterpret_cast<std::intptr_t>(open_to_read(path, what))), path_(path), what_(what) {
}

file_reader::~file_reader() {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t file_reader::read(char* to, std::size_t room) {
    DWORD n = 0;
    DWORD want = DWORD(room < (1u << 30) ? room : (1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), to, want, &n, nullptr)) {
        DWORD err = ::GetLastError();
        if (err == ERROR_BROKEN_PIPE) return 0; // a pipe's writer has finished
        fail(what_, path_, "読めません", err);
    }
    return n;
}

sys::bytes read_file(const std::string& path, std::string_view what) {
    handle_guard f{open_to_read(path, what)};
    LARGE_INTEGER size;
    std::size_t expected = 0;
    if (::GetFileType(f.h) == FILE_TYPE_DISK && ::GetFileSizeEx(f.h, &size) && size.QuadPart > 0) {
        if (std::uint64_t(size.QuadPart) > max_read)
            fail(what, path, "読めません", ERROR_FILE_TOO_LARGE);
        expected = std::size_t(size.QuadPart);
    }
    return read_all(
        [&](std::uint8_t* into, std::size_t room) {
            DWORD n = 0;
            if (::ReadFile(f.h, into, DWORD(std::min<std::size_t>(room, 1u << 30)), &n, nullptr))
                return std::size_t(n);
            DWORD err = ::GetLastError();
            if (err == ERROR_BROKEN_PIPE) return std::size_t(0); // a pipe's writer has finished
            fail(what, path, "読めません", err);
        },
        expected, [&] { fail(what, path, "読めません", ERROR_FILE_TOO_LARGE); });
}

target look_at(const std::string& path, std::string_view what) {
    const std::wstring wide = widen(path, what);
    const inspected i = inspect(wide);
    if (i.error != ERROR_SUCCESS) fail(what, path, "開けません", i.error);
    if (i.folder) fail(what, path, "書き込めません", error_folder);
    target t{path, what, utf8(i.real), i.exists, i.exists && !i.disk};
    if (t.exists && !t.device) {
        // A file that may not be written in place (read-only, or locked by another program)
        // is not replaced either. The read-only mark is looked at here, as Wine run by the
        // superuser would not keep the file from being opened.
        if (i.read_only) fail(what, path, "書き込めません", ERROR_ACCESS_DENIED);
        handle_guard probe{::CreateFileW(i.real.c_str(), GENERIC_WRITE, share_all, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (probe.h == INVALID_HANDLE_VALUE) fail(what, path, "書き込めません", ::GetLastError());
    }
    return t;
}

target look_at_new(const std::string& path, std::string_view what) {
    const std::wstring wide = widen(path, what);
    // A link is looked at itself, not followed.
    if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        fail(what, path, "作れません", ERROR_FILE_EXISTS);
    DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) fail(what, path, "作れません", err);
    return target{path, what, path, false, false, true};
}

void write_in_place(const target& t, const render_fn& render) {
    const std::wstring wide = widen(t.shown, t.what);
    handle_guard f{::CreateFileW(wide.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) fail(t.what, t.shown, "開けません", ::GetLastError());
    render([&](std::string_view piece) { write_all(f.h, piece, t.what, t.shown); });
}

// --- the new file ---

namespace {

HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// Whether the system deletes the file once its last handle closes, the process's death
// included.
bool delete_on_close(HANDLE h, bool on) {
    FILE_DISPOSITION_INFO info{on};
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

// A kill in the instant between clearing the new file's mark and its renaming leaves it behind
// under its own name: the next write in the folder removes such leftovers. Only names of the
// program's own pattern, not written for a minute, that nobody holds open (the writer holds its
// new file open, sharing it with nobody, until it is renamed); never a link or a folder.
void remove_debris(const std::wstring& folder) {
    WIN32_FIND_DATAW d;
    HANDLE find = ::FindFirstFileExW((folder + L".*").c_str(), FindExInfoBasic, &d,
                                     FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    constexpr std::uint64_t minute = 60ull * 10'000'000; // in 100 ns
    do {
        if ((d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !is_temp_name(utf8(d.cFileName)) || ticks(now) < ticks(d.ftLastWriteTime) + minute)
            continue;
        handle_guard f{::CreateFileW((folder + d.cFileName).c_str(), DELETE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
        if (f.h != INVALID_HANDLE_VALUE) (void)delete_on_close(f.h, true);
    } while (::FindNextFileW(find, &d));
    ::FindClose(find);
}

// Six letters or digits, drawn anew for each try.
void draw(std::wstring& name, std::mt19937& random) {
    constexpr std::wstring_view letters =
        L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (std::size_t i = name.size() - 6; i < name.size(); ++i)
        name[i] = letters[random() % letters.size()];
}

} // namespace

// A new file beside the target, which no other program has open, marked for the system to
// delete until it is complete.
temp_file::temp_file(const target& t) : t_(t) {
    std::wstring temp = widen(temp_name(t.real), t.what);
    remove_debris(temp.substr(0, temp.find_last_of(L"\\/:") + 1));
    std::mt19937 random(std::random_device{}() ^ ::GetCurrentProcessId() ^ ::GetTickCount());
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD err = ERROR_SUCCESS;
    for (unsigned n = 0; h == INVALID_HANDLE_VALUE; ++n) {
        draw(temp, random);
        h = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        err = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (h == INVALID_HANDLE_VALUE && (err != ERROR_FILE_EXISTS || n == 99))
            fail(t.what, t.shown, "作れません", err);
        name_ = utf8(temp);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    if (!delete_on_close(h, true)) {
        err = ::GetLastError();
        discard();
        fail(t.what, t.shown, "作れません", err);
    }
}

temp_file::~temp_file() {
    discard();
}

void temp_file::write(std::string_view piece) {
    write_all(as_handle(handle_), piece, t_.what, t_.shown);
}

void temp_file::flush() {
    if (!::FlushFileBuffers(as_handle(handle_)))
        fail(t_.what, t_.shown, "書き込めません", ::GetLastError());
}

// The file keeps its data once the mark is cleared, and is renamed by its name once closed.
void temp_file::keep() {
    HANDLE h = as_handle(handle_);
    if (!delete_on_close(h, false)) fail(t_.what, t_.shown, "置き換えられません", ::GetLastError());
    handle_ = -1;
    if (!::CloseHandle(h)) fail(t_.what, t_.shown, "書き込めません", ::GetLastError());
    const std::wstring temp = widen(name_, t_.what), real = widen(t_.real, t_.what);
    // A new file never takes the place of one that appeared meanwhile.
    const DWORD how = MOVEFILE_WRITE_THROUGH | (t_.create ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (!::MoveFileExW(temp.c_str(), real.c_str(), how))
        fail(t_.what, t_.shown, t_.create ? "作れません" : "置き換えられません", ::GetLastError());
    kept_ = true;
}

void temp_file::discard() noexcept {
    // Closing deletes a file still marked; one whose mark was cleared is deleted by its name.
    if (handle_ != -1)
        ::CloseHandle(as_handle(handle_));
    else if (!kept_ && !name_.empty()) {
        try {
            ::DeleteFileW(widen(name_, t_.what).c_str());
        } catch (...) {}
    }
    handle_ = -1;
    name_.clear();
}

// Rendering again costs about what reading back would, and the file may already be opened
// by another program.
void temp_file::echo_back(const render_fn& render, const emit_fn& echo, int) {
    render(echo);
}

namespace {

// The file's volume and ID, links followed; false where it cannot be opened.
bool file_id(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    std::optional<std::wstring> wide = utf16(path);
    if (!wide || path.find('\0') != std::string::npos) return false;
    handle_guard f{::CreateFileW(wide->c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    return f.h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(f.h, &info);
}

} // namespace

bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return file_id(a, ia) && file_id(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<std::string> real_path(const std::string& path) {
    std::optional<std::wstring> wide = utf16(path);
    if (!wide || path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    handle_guard f{::CreateFileW(wide->c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(f.h, name.data(), DWORD(name.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(n);
    }
    // "\\?\C:\x" as C:\x, "\\?\UNC\server\share" as \\server\share.
    if (name.starts_with(L"\\\\?\\UNC\\"))
        name = L"\\" + name.substr(7);
    else if (name.starts_with(L"\\\\?\\"))
        name = name.substr(4);
    return utf8(name);
}

// Sockets and files are handles, which Windows does not count against a small limit.
std::size_t files_left() {
    return std::size_t(1) << 20;
}

bool file_exists(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::optional<std::wstring> wide = utf16(path);
    if (!wide) return false;
    DWORD attrs = ::GetFileAttributesW(wide->c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace sys
