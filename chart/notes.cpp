// The notes of a sound channel, in 8 bytes each where they allow it.
#include "chart.hpp"

#include <algorithm>
#include <cmath>

namespace chart {

// Stores a channel's notes in one of two forms: packed words with lanes and lengths beside them,
// or plain records in all_. A push tries the packed form, and the first note that does not fit
// sends the whole list through widen; only assigning a fresh list goes back. While lengths_ is not
// empty it must stay as long as words_, since one index reads both. Lengths that a slot cannot
// hold stand in far_, which must stay sorted by index for the binary searches.
note_list::note_list(std::initializer_list<note> notes) {
    *this = notes;
}

note_list& note_list::operator=(std::initializer_list<note> notes) {
    *this = note_list();
    reserve(notes.size());
    for (const note& n : notes) push_back(n);
    return *this;
}

// Lanes 1 and 65 share slot 1 and push each other out, which costs a search of lanes_ but never a
// wrong index.
int note_list::lane_index(std::int64_t x) {
    const std::size_t slot = std::uint64_t(x) % seen_x_.size();
    if (seen_i_[slot] >= 0 && seen_x_[slot] == x) return seen_i_[slot];
    std::size_t i = 0;
    while (i < lanes_.size() && lanes_[i] != x) ++i;
    if (i == lanes_.size()) {
        // A word has 8 bits for the index, so a 257th lane cannot be packed.
        if (i == 256) return -1;
        lanes_.push_back(x);
    }
    seen_x_[slot] = x;
    seen_i_[slot] = std::int16_t(i);
    return int(i);
}

void note_list::push_other(double y, std::int64_t x, bool c) {
    if (!wide_) {
        // A whole y in range, not -0.0, which would lose its sign.
        if (y >= 0 && y < double(y_mask) && !std::signbit(y)) {
            const auto whole = std::uint64_t(y);
            // 480.5 is cut to 480 and differs from y, so it gets -1 without adding its lane.
            const int lane = double(whole) == y ? lane_index(x) : -1;
            if (lane >= 0) {
                words_.push_back(whole | std::uint64_t(lane) << y_bits |
                                 std::uint64_t(c ? 1 : 0) << c_bit);
                // Once there are lengths, a word without a slot would leave lengths_ one short.
                if (!lengths_.empty()) [[unlikely]]
                    lengths_.push_back(0);
                return;
            }
        }
        widen();
    }
    all_.push_back(note{y, x, c});
}

void note_list::push_back(const note& n) {
    push_plain(n.y, n.x, n.c);
    if (n.l != 0) set_l(size() - 1, n.l);
}

// Takes one length per note, and `beside` in index order.
void note_list::set_lengths(length_list lengths, far_lengths beside) {
    // Only those whose slots say so count.
    std::erase_if(beside, [&](const far_length& f) {
        return f.index >= lengths.size() || lengths[f.index] != far_slot;
    });
    // Read up to the first length other than 0: at once in a list that has long notes.
    has_lengths_ =
        has_lengths_ || std::ranges::any_of(lengths, [](std::uint32_t l) { return l != 0; });
    if (wide_) {
        // A far note first gets far_slot itself as its length; the next loop puts the real one
        // over it.
        for (std::size_t i = 0; i < lengths.size(); ++i) all_[i].l = lengths[i];
        for (const far_length& f : beside) all_[f.index].l = f.l;
        return;
    }
    lengths_ = std::move(lengths);
    far_ = std::move(beside);
}

std::int64_t note_list::far_at(std::size_t i) const {
    const auto at = std::ranges::lower_bound(far_, i, {}, &far_length::index);
    // A slot without an entry means the length 4294967295 itself.
    return at != far_.end() && at->index == i ? at->l : std::int64_t(far_slot);
}

void note_list::set_l(std::size_t i, std::int64_t l) {
    has_lengths_ = has_lengths_ || l != 0;
    if (wide_) {
        all_[i].l = l;
        return;
    }
    if (lengths_.empty()) {
        if (l == 0) return;
        lengths_.reserve(words_.capacity());
        lengths_.assign(words_.size(), 0);
    }
    // Notes are given their lengths in order, mostly: a far one then goes at the end.
    auto at = far_.empty() || far_.back().index < i
                  ? far_.end()
                  : std::ranges::lower_bound(far_, i, {}, &far_length::index);
    const bool listed = at != far_.end() && at->index == i;
    if (l >= 0 && l < far_slot) {
        // far_ keeps entries only for notes whose slots hold far_slot.
        if (listed) far_.erase(at);
        lengths_[i] = std::uint32_t(l);
        return;
    }
    if (listed)
        at->l = l;
    else
        far_.insert(at, {i, l});
    lengths_[i] = far_slot;
}

void note_list::widen() {
    // Leaves room for at least one more record, as the note that did not fit is pushed next.
    all_.reserve(words_.capacity() > words_.size() ? words_.capacity() : words_.size() + 1);
    // Reads through operator[], which needs wide_ still false and the packed lists still there.
    for (std::size_t i = 0; i < words_.size(); ++i) all_.push_back((*this)[i]);
    wide_ = true;
    words_ = {};
    lengths_ = {};
    far_ = {};
}

void note_list::reserve(std::size_t n) {
    wide_ ? all_.reserve(n) : words_.reserve(n);
    if (!lengths_.empty()) lengths_.reserve(n);
}

void note_list::assign(std::size_t n, const note& value) {
    *this = note_list();
    reserve(n);
    for (std::size_t i = 0; i < n; ++i) push_back(value);
}

std::span<const std::byte> note_list::room() const {
    if (wide_) return {};
    return {reinterpret_cast<const std::byte*>(words_.data()),
            words_.capacity() * sizeof(words_[0])};
}

} // namespace chart
