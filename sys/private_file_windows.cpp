// A private file on Windows: in a folder of the user's temporary folder that only the user
// may open.
#include "sys.hpp"

#include <windows.h>

#include <sddl.h>

namespace sys {

namespace {

std::wstring wide(const std::string& s) {
    return *utf16(s, true);
}

// A security descriptor that lets the running user alone in, and keeps the folder's parent's
// permissions out; nullptr where the user cannot be told.
PSECURITY_DESCRIPTOR user_only() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    // Holds the TOKEN_USER and, behind it, the SID its pointer leads to, hence the alignment; a
    // SID takes at most 68 bytes, so this is ample.
    alignas(8) unsigned char buf[256];
    DWORD size = 0;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetTokenInformation(token, TokenUser, buf, sizeof buf, &size)) {
        wchar_t* sid = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid)) {
            // P blocks inheritance from the parent, and the single entry gives this SID full
            // access; OICI passes it on to files and folders made inside.
            std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &sd, nullptr);
            ::LocalFree(sid);
        }
    }
    ::CloseHandle(token);
    // Still null if a step above failed; otherwise the caller frees it with LocalFree.
    return sd;
}

} // namespace

private_file::private_file(std::string_view prefix, std::string_view name, std::string_view text) {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return;
    const std::optional<std::string> unique = random_hex(8);
    if (!unique) return;
    PSECURITY_DESCRIPTOR sd = user_only();
    if (!sd) return;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    // GetTempPathW's result ends in a backslash, so none is added; the 8 random bytes become 16
    // hex digits.
    const std::wstring folder = std::wstring(temp, n) + wide(std::string(prefix) + "-" + *unique);
    // Fails where the name already exists, so a folder made by someone else is never used.
    const bool made = ::CreateDirectoryW(folder.c_str(), &sa) != 0;
    ::LocalFree(sd);
    if (!made) return;
    folder_ = sys::utf8(folder);
    const std::wstring path = folder + L"\\" + wide(std::string(name));
    // With no descriptor of its own, the file inherits the folder's single entry.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        remove();
        return;
    }
    path_ = sys::utf8(path);
    DWORD written = 0;
    bool ok = ::WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) &&
              written == text.size();
    // CloseHandle stands first so that it runs even after a failed write; the file was opened
    // without sharing, so remove() could not delete it while the handle is open.
    ok = ::CloseHandle(h) && ok;
    if (!ok) remove();
}

private_file::~private_file() {
    remove();
}

void private_file::remove() noexcept {
    if (!path_.empty()) ::DeleteFileW(wide(path_).c_str());
    if (!folder_.empty()) ::RemoveDirectoryW(wide(folder_).c_str());
    path_.clear();
    folder_.clear();
}

} // namespace sys
