// A file's bytes in memory, as read: a vector whose room is not cleared as it is made, since
// the read writes every byte of it at once. A block of tens of megabytes cleared first would be
// written twice, and its pages first touched by the clearing, where they cost most.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace common {

// The standard allocator, save that an element made without a value is left uninitialized.
template <class T> struct uncleared : std::allocator<T> {
    template <class U> struct rebind { using other = uncleared<U>; };
    uncleared() = default;
    template <class U> uncleared(const uncleared<U>&) noexcept {}

    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using bytes = std::vector<std::uint8_t, uncleared<std::uint8_t>>;

} // namespace common
