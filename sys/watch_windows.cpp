// Watching on Windows: ReadDirectoryChangesW on each folder, opened so that it can still be
// renamed or removed while it is watched; stamps from the file's attributes, read without
// opening the file, so that a sequencer's save is never refused because of us.
#include "sys.hpp"

#include <windows.h>

namespace sys {

namespace {

// A path for the wide functions; a fault in its UTF-8 only makes it a name that is not there.
std::wstring wide(const std::string& s) {
    return *utf16(s, true);
}

std::int64_t ticks(const FILETIME& t) {
    return std::int64_t((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// One folder: its handle, the event its reads signal, and the buffer they fill.
struct folder {
    HANDLE dir = INVALID_HANDLE_VALUE;
    OVERLAPPED ov{};
    alignas(DWORD) char buf[8 * 1024];

    bool start() {
        ::ResetEvent(ov.hEvent);
        constexpr DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                 FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
        return ::ReadDirectoryChangesW(dir, buf, sizeof buf, FALSE, filter, nullptr, &ov,
                                       nullptr) != 0;
    }
    void close() {
        if (dir == INVALID_HANDLE_VALUE) return;
        ::CancelIoEx(dir, &ov);
        DWORD n = 0;
        ::GetOverlappedResult(dir, &ov, &n, TRUE);
        ::CloseHandle(dir);
        ::CloseHandle(ov.hEvent);
        dir = INVALID_HANDLE_VALUE;
    }
};

} // namespace

struct folder_waker::impl {
    std::vector<std::unique_ptr<folder>> folders;
};

folder_waker::folder_waker() : p_(std::make_unique<impl>()) {}

folder_waker::~folder_waker() {
    for (auto& f : p_->folders) f->close();
}

void folder_waker::watch(const std::vector<std::string>& folders) {
    for (auto& f : p_->folders) f->close();
    p_->folders.clear();
    for (const std::string& name : folders) {
        if (p_->folders.size() >= MAXIMUM_WAIT_OBJECTS) break;
        auto f = std::make_unique<folder>();
        f->dir = ::CreateFileW(wide(name).c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                               nullptr);
        if (f->dir == INVALID_HANDLE_VALUE) continue;
        f->ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!f->ov.hEvent || !f->start()) {
            if (f->ov.hEvent) ::CloseHandle(f->ov.hEvent);
            ::CloseHandle(f->dir);
            continue;
        }
        p_->folders.push_back(std::move(f));
    }
}

bool folder_waker::wait(std::chrono::milliseconds most) {
    if (p_->folders.empty()) {
        ::Sleep(DWORD(most.count()));
        return false;
    }
    std::vector<HANDLE> events;
    for (auto& f : p_->folders) events.push_back(f->ov.hEvent);
    DWORD r =
        ::WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE, DWORD(most.count()));
    if (r >= WAIT_OBJECT_0 + events.size()) return false;
    // What happened is not kept: the caller compares stamps. Each finished read is started
    // again; a folder that cannot be read any more (removed) is left to the timeouts.
    for (auto& f : p_->folders) {
        DWORD n = 0;
        if (!::GetOverlappedResult(f->dir, &f->ov, &n, FALSE)) {
            if (::GetLastError() != ERROR_IO_INCOMPLETE) f->close();
            continue;
        }
        if (!f->start()) f->close();
    }
    std::erase_if(p_->folders, [](const auto& f) { return f->dir == INVALID_HANDLE_VALUE; });
    return true;
}

file_stamp stamp_of(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &a)) return {};
    file_stamp s;
    s.exists = true;
    s.size = (std::uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    s.modified = ticks(a.ftLastWriteTime);
    s.changed = ticks(a.ftCreationTime);
    return s;
}

bool readable_now(const std::string& path) {
    HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return true;
    }
    DWORD e = ::GetLastError();
    return e != ERROR_SHARING_VIOLATION && e != ERROR_LOCK_VIOLATION;
}

} // namespace sys
