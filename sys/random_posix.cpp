// Secrets on POSIX systems: bytes from the kernel's generator of secrets.
#include "sys.hpp"

#include <algorithm>
#include <unistd.h>

namespace sys {

bool random_bytes(unsigned char* out, std::size_t size) {
    // getentropy gives at most 256 bytes a call.
    for (std::size_t at = 0; at < size; at += 256)
        if (::getentropy(out + at, std::min<std::size_t>(size - at, 256)) != 0) return false;
    return true;
}

} // namespace sys
