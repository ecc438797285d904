// A sound channel's notes as chart/ holds them: chart::note, the record handed out, and
// chart::note_list, which packs the notes of a converted chart into 8 bytes each and keeps the
// lanes it has looked up, so that millions of notes stay small and are pushed in a few
// instructions. Included by chart.hpp, whose document holds a note_list per sound channel.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace chart {

// An allocator whose new elements of a list grown by resize are left as they come: a list of
// millions of lengths, each written before it is read, is not first filled with zeros.
template <class T> struct written_later : std::allocator<T> {
    template <class U> struct rebind { using other = written_later<U>; };
    written_later() = default;
    template <class U> written_later(const written_later<U>&) noexcept {}
    template <class U, class... A> void construct(U* p, A&&... a) {
        if constexpr (sizeof...(A) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
// The notes' lengths in a list, one per note, in 4 bytes each: a converted chart's long notes
// are millions of short lengths, and every page of memory first written costs time. A length
// below 0, or of `far_slot` pulses or more, stands in a list beside it (far_lengths), its
// slot holding `far_slot`. (Not a bare `far`: Windows' headers make that word a macro.)
using length_list = std::vector<std::uint32_t, written_later<std::uint32_t>>;
inline constexpr std::uint32_t far_slot = UINT32_MAX;
struct far_length {
    std::size_t index;
    std::int64_t l;
    bool operator==(const far_length&) const = default;
};
// By their notes' indexes, in order.
using far_lengths = std::vector<far_length>;

struct note {
    double y;
    std::int64_t x;
    bool c;
    std::int64_t l = 0; // pulses from its start to its end: 0 for a plain note
};

// A sound channel's notes in order, handed out as values. Where they allow it (y a whole
// number below 2^53, at most 256 lanes in the list) they are held in 8 bytes each instead of
// 24: a converted chart holds millions of notes, and every page of memory first written costs
// time. A note that does not fit turns the whole list into plain records. Lengths take room of
// their own only once a note has one: a list of plain notes stays at 8 bytes a note.
class note_list {
  public:
    note_list() = default;
    note_list(std::initializer_list<note> notes);
    note_list& operator=(std::initializer_list<note> notes);

    std::size_t size() const { return wide_ ? all_.size() : words_.size(); }
    bool empty() const { return size() == 0; }
    note operator[](std::size_t i) const {
        if (wide_) return all_[i];
        const std::uint64_t w = words_[i];
        return note{double(w & y_mask), lanes_[(w >> y_bits) & 0xFF], ((w >> c_bit) & 1) != 0,
                    lengths_.empty() ? 0 : length_at(i, lengths_[i])};
    }
    void push_back(const note& n);
    // A plain note (l 0), the bulk of a converted chart, pushed without a note record.
    void push_plain(double y, std::int64_t x, bool c) {
        // The common case in a few instructions where the caller is: the short form without
        // lengths, a lane looked up before, a whole y in range (not -0.0, whose sign would be
        // lost: its bits differ from 0.0's). push_other takes the rest.
        const std::size_t slot = std::uint64_t(x) % seen_x_.size();
        if (!wide_ && lengths_.empty() && seen_i_[slot] >= 0 && seen_x_[slot] == x && y >= 0 &&
            y < double(y_mask) &&
            std::bit_cast<std::uint64_t>(double(std::int64_t(y))) ==
                std::bit_cast<std::uint64_t>(y)) {
            words_.push_back(std::uint64_t(std::int64_t(y)) |
                             std::uint64_t(seen_i_[slot]) << y_bits |
                             std::uint64_t(c ? 1 : 0) << c_bit);
            return;
        }
        push_other(y, x, c);
    }
    // Gives every note its length, one per note, those in `beside` in their slots' stead where
    // their slots hold far_slot (the rest of `beside` is passed over).
    void set_lengths(length_list lengths, far_lengths beside = {});
    // Gives note i the length l.
    void set_l(std::size_t i, std::int64_t l);
    // Whether any note has a length other than 0.
    bool has_lengths() const { return has_lengths_; }
    void reserve(std::size_t n);
    void assign(std::size_t n, const note& value);

    // The memory that the short form of the notes takes once reserved, up to the capacity:
    // while every note pushed fits the short form and the count stays within the reservation,
    // note i lies at byte 8 * i of it. Empty once the list is plain records.
    std::span<const std::byte> room() const;

    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = note;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = note;
        const_iterator(const note_list* list, std::size_t i) : list_(list), i_(i) {}
        note operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

      private:
        const note_list* list_;
        std::size_t i_;
    };
    // Hands each note to `f` in order, the short form unpacked in a loop of its own: a loop
    // that writes text between notes would otherwise read the list's parts again for each note.
    template <class F> void for_each(F&& f) const {
        if (wide_) {
            for (const note& n : all_) f(n);
            return;
        }
        const std::uint64_t* const words = words_.data();
        const std::int64_t* const lanes = lanes_.data();
        const std::size_t n = words_.size();
        auto unpacked = [&](std::size_t i, std::int64_t l) {
            const std::uint64_t w = words[i];
            return note{double(w & y_mask), lanes[(w >> y_bits) & 0xFF], ((w >> c_bit) & 1) != 0,
                        l};
        };
        if (lengths_.empty()) {
            for (std::size_t i = 0; i < n; ++i) f(unpacked(i, 0));
            return;
        }
        const std::uint32_t* const lengths = lengths_.data();
        for (std::size_t i = 0; i < n; ++i) f(unpacked(i, length_at(i, lengths[i])));
    }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    static constexpr unsigned y_bits = 53, c_bit = 61;
    static constexpr std::uint64_t y_mask = (std::uint64_t(1) << y_bits) - 1;
    // The index of the lane in lanes_, added where new; -1 where 256 are taken.
    int lane_index(std::int64_t x);
    // push_plain's cases other than the common one.
    void push_other(double y, std::int64_t x, bool c);
    void widen();
    // The length of note i whose slot holds `slot`.
    std::int64_t length_at(std::size_t i, std::uint32_t slot) const {
        return slot != far_slot ? std::int64_t(slot) : far_at(i);
    }
    std::int64_t far_at(std::size_t i) const;

    std::vector<std::uint64_t> words_; // y | lane index << 53 | c << 61
    std::vector<std::int64_t> lanes_;
    std::vector<note> all_; // every note, once the list is plain records
    // Each note's length beside words_; empty while every length is 0.
    length_list lengths_;
    far_lengths far_;
    bool wide_ = false;
    bool has_lengths_ = false;
    // The lanes last looked up, by their low bits: notes take few lanes, again and again.
    std::array<std::int64_t, 64> seen_x_{};
    std::array<std::int16_t, 64> seen_i_ = make_unseen();
    static std::array<std::int16_t, 64> make_unseen() {
        std::array<std::int16_t, 64> a;
        a.fill(-1);
        return a;
    }
};

} // namespace chart
