// The token on Windows: bytes from the system's generator of secrets.
#include "serve.hpp"

#include "../common/failure.hpp"

#include <windows.h>

#include <bcrypt.h>

namespace serve {

std::string new_token() {
    unsigned char bytes[32];
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw common::failure("ライブビューの合言葉を作れません（乱数を得られません）");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

} // namespace serve
