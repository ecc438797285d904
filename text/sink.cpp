#include "text.hpp"

#include <algorithm>
#include <cstring>

namespace text {

sink::sink(emit_fn emit, std::string_view newline) : emit_(std::move(emit)), newline_(newline) {}

void sink::line(int indent) {
    char* p = room(newline_.size() + std::size_t(indent));
    std::memcpy(p, newline_.data(), newline_.size());
    std::memset(p + newline_.size(), ' ', std::size_t(indent));
    used_ += newline_.size() + std::size_t(indent);
}

void sink::flush() {
    if (used_ > 0 && emit_) emit_(std::string_view(buf_.data(), used_));
    used_ = 0;
}

void sink::grow(std::size_t n) {
    // The buffer only grows: once the text is handed on, its room is used again as it is.
    buf_.resize(std::max(used_ + n, std::max(2 * buf_.size(), std::size_t(256))));
}

} // namespace text
