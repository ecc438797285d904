// Decoding legacy Japanese text with the system's code page conversion, through UTF-16.
#include "sys.hpp"

#include <windows.h>

#include <climits>

namespace sys {

std::optional<std::string> cp932_to_utf8(std::string_view bytes) {
    if (bytes.empty()) return std::string();
    if (bytes.size() > INT_MAX / 2) return std::nullopt;
    const int n = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()),
                                        nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(std::size_t(n), L'\0');
    ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), wide.data(),
                          n);
    return utf8(wide);
}

} // namespace sys
