// The live view's system parts on Windows: stop requests are console events (Ctrl+C,
// Ctrl+Break, the closing of the window, the end of the session); the forwarding page lives in
// a folder of the user's temporary folder that only the user may open.
#include "inner.hpp"

#include "../sys/sys.hpp"

#include <windows.h>

#include <sddl.h>

#include <atomic>

namespace live {

namespace {

// The event that came, plus one (Ctrl+C is event 0), or 0.
std::atomic<int> requested{0};

BOOL WINAPI note_request(DWORD event) {
    int none = 0;
    requested.compare_exchange_strong(none, int(event) + 1);
    // Ctrl+C and Ctrl+Break let the program go on to end itself. The closing of the window
    // ends the program once this returns, so it waits for the run to clean up and end the
    // program first; the system allows a few seconds.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(10000);
    return TRUE;
}

std::wstring wide(const std::string& s) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    int n =
        ::WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// A security descriptor that lets the running user alone in, and keeps the folder's parent's
// permissions out; nullptr where the user cannot be told.
PSECURITY_DESCRIPTOR user_only() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    alignas(8) unsigned char buf[256];
    DWORD size = 0;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetTokenInformation(token, TokenUser, buf, sizeof buf, &size)) {
        wchar_t* sid = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid)) {
            std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &sd, nullptr);
            ::LocalFree(sid);
        }
    }
    ::CloseHandle(token);
    return sd;
}

} // namespace

stop_requests::stop_requests() {
    requested = 0;
    ::SetConsoleCtrlHandler(note_request, TRUE);
}

stop_requests::~stop_requests() {
    ::SetConsoleCtrlHandler(note_request, FALSE);
}

int stop_requests::which() const {
    return requested;
}

void stop_requests::end(int which) {
    sys::end_by_interrupt(which);
}

// Console events cannot be held back: one that comes while the chart is replaced stops the
// replacement, which leaves the old chart as it was.
hold_requests::hold_requests() {}
hold_requests::~hold_requests() {}

forward_file::forward_file(const std::string& address) {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return; // the printed address is there all the same
    PSECURITY_DESCRIPTOR sd = user_only();
    if (!sd) return;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const std::wstring folder =
        std::wstring(temp, n) + L"bmson-preview-" + wide(serve::new_token().substr(0, 16));
    const bool made = ::CreateDirectoryW(folder.c_str(), &sa) != 0;
    ::LocalFree(sd);
    if (!made) return;
    folder_ = narrow(folder);
    const std::wstring path = folder + L"\\open.html";
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        remove();
        return;
    }
    path_ = narrow(path);
    const std::string text = forward_page(address);
    DWORD written = 0;
    bool ok = ::WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) &&
              written == text.size();
    ok = ::CloseHandle(h) && ok;
    if (!ok) remove();
}

forward_file::~forward_file() {
    remove();
}

void forward_file::remove() noexcept {
    if (!path_.empty()) ::DeleteFileW(wide(path_).c_str());
    if (!folder_.empty()) ::RemoveDirectoryW(wide(folder_).c_str());
    path_.clear();
    folder_.clear();
}

} // namespace live
