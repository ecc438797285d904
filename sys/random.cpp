// Secrets as text, the same on every system.
#include "sys.hpp"

#include <vector>

namespace sys {

std::optional<std::string> random_hex(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    if (!random_bytes(bytes.data(), bytes.size())) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

} // namespace sys
