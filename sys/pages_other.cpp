// Systems without memory hints: the memory is left as it is.
#include "pages.hpp"

namespace sys {

page_range small_pages(const void*, std::size_t) {
    return {};
}

void write_in(const void*, std::size_t) {}

} // namespace sys
