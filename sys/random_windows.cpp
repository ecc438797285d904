// Secrets on Windows: bytes from the system's generator of secrets.
#include "sys.hpp"

#include <windows.h>

#include <bcrypt.h>

namespace sys {

bool random_bytes(unsigned char* out, std::size_t size) {
    return BCRYPT_SUCCESS(
        ::BCryptGenRandom(nullptr, out, ULONG(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace sys
