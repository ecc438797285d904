// Decoding legacy Japanese text with the C library's iconv.
#include "sys.hpp"

#include <iconv.h>

#include <cerrno>

namespace sys {

std::optional<std::string> cp932_to_utf8(std::string_view bytes) {
    iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd == iconv_t(-1)) return std::nullopt;
    // A byte of code page 932 takes at most 3 in UTF-8 (a half-width kana).
    std::string out(bytes.size() * 3, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    const std::size_t r = ::iconv(cd, &in, &in_left, &to, &to_left);
    ::iconv_close(cd);
    // An invalid or incomplete sequence stops the conversion with bytes left over.
    if (r == std::size_t(-1) || in_left != 0) return std::nullopt;
    out.resize(out.size() - to_left);
    return out;
}

} // namespace sys
