// The memory behind a value: one block per string, long integer, array or object, sized when
// it is made, so that nothing is held twice or grown by halves while a large text is read.
// A block is a count followed by that many elements: chars, values or members.
#pragma once

#include "json.hpp"

#include <new>

namespace json {

struct block {
    std::size_t size = 0;     // elements in use
    std::size_t capacity = 0; // elements there is room for

    template <class T> static T* data(void* p) {
        return reinterpret_cast<T*>(static_cast<char*>(p) + sizeof(block));
    }
    static block* of(const value& v) { return static_cast<block*>(v.p); }
    static void*& held(value& v) { return v.p; }

    // A block with room for `capacity` elements of T, none in use.
    template <class T> static void* make(std::size_t capacity) {
        void* p = ::operator new(sizeof(block) + capacity * sizeof(T));
        new (p) block{0, capacity};
        return p;
    }
    template <class T> static void destroy(void* p) {
        if (!p) return;
        block* b = static_cast<block*>(p);
        T* items = data<T>(p);
        for (std::size_t n = 0; n < b->size; ++n) items[n].~T();
        ::operator delete(p);
    }
    // The block with room for at least `more` elements beyond those in use: the same one, or a
    // bigger one the elements were moved to.
    template <class T> static void* room(void* p, std::size_t more) {
        block* b = static_cast<block*>(p);
        std::size_t size = b ? b->size : 0, cap = b ? b->capacity : 0;
        if (cap - size >= more) return p;
        void* q = make<T>(std::max(size + more, 2 * cap));
        T* from = p ? data<T>(p) : nullptr;
        T* to = data<T>(q);
        for (std::size_t n = 0; n < size; ++n) {
            new (to + n) T(std::move(from[n]));
            from[n].~T();
        }
        static_cast<block*>(q)->size = size;
        ::operator delete(p);
        return q;
    }
};

// The text of a string or of a long integer, in a block of its own.
void* make_text(std::string_view s);

} // namespace json
