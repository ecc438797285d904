// UTF-8 and Windows' UTF-16, both ways, by the system's own conversion.
#include "sys.hpp"

#include <windows.h>

#include <climits>

namespace sys {

std::optional<std::wstring> utf16(std::string_view utf8, bool lenient) {
    // The system's conversion fails on a length of 0, which the test of `n` below would take for
    // faulty text.
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > INT_MAX) return std::nullopt;
    const int size = int(utf8.size());
    const DWORD flags = lenient ? 0 : MB_ERR_INVALID_CHARS;
    // Without a buffer the call only counts: the three bytes of "あ" give n = 1, the room the
    // second call fills.
    int n = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, out.data(), n);
    return out;
}

std::string utf8(std::wstring_view utf16) {
    // Text too long for the call's int length comes back empty, just as a failed conversion does
    // below.
    if (utf16.empty() || utf16.size() > INT_MAX) return std::string();
    const int size = int(utf16.size());
    int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace sys
