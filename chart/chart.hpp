// The bmson chart, read and written: the document our converter makes and the bmson text it is
// written as (write_document), and the reader of any bmson 1.0.0 chart, ours or another tool's
// (read_bmson). This is the one header of chart/.
//
// The document holds notes, tempo records and bar lines as plain records rather than JSON
// values, so that a chart with millions of notes stays small; what comes from the job ("info",
// the sound channels' names) is held as JSON values and written back as it was.
//
// The reader takes reals where integers are usual, null lanes, missing members with their
// documented defaults; unknown members are ignored. What cannot be read is refused as a
// common::failure with one Japanese line.
#pragma once

#include "../json/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chart {

struct note {
    double y;
    std::int64_t x;
    bool c;
};

// A sound channel's notes in order, handed out as values. Where they allow it (y a whole
// number below 2^53, at most 256 lanes in the list) they are held in 8 bytes each instead of
// 24: a converted chart holds millions of notes, and every page of memory first written costs
// time. A note that does not fit turns the whole list into plain records.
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
        return note{double(w & y_mask), lanes_[(w >> y_bits) & 0xFF], ((w >> c_bit) & 1) != 0};
    }
    void push_back(const note& n);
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
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    static constexpr unsigned y_bits = 53, c_bit = 61;
    static constexpr std::uint64_t y_mask = (std::uint64_t(1) << y_bits) - 1;
    // The index of the lane in lanes_, added where new; -1 where 256 are taken.
    int lane_index(std::int64_t x);
    void widen();

    std::vector<std::uint64_t> words_; // y | lane index << 53 | c << 61
    std::vector<std::int64_t> lanes_;
    std::vector<note> all_; // every note, once the list is plain records
    bool wide_ = false;
    // The lanes last looked up, by their low bits: notes take few lanes, again and again.
    std::array<std::int64_t, 64> seen_x_{};
    std::array<std::int16_t, 64> seen_i_ = make_unseen();
    static std::array<std::int16_t, 64> make_unseen() {
        std::array<std::int16_t, 64> a;
        a.fill(-1);
        return a;
    }
};

struct bpm_event {
    double bpm;
    std::int64_t y;
};

struct sound_channel {
    json::value name;
    note_list notes;
};

struct document {
    json::value info; // an object
    std::vector<bpm_event> bpm_events;
    std::vector<double> lines;
    std::vector<sound_channel> sound_channels;
    std::string version;
};

// A document with this info (which must be an object), no records, and one empty sound
// channel per name.
document start(json::value info, std::span<const json::value> names);
// Sets the format version the document is written as ("1.0.0"), once its records are in.
void stamp_version(document& doc);

// The document as bmson text, into the sink and then flushed.
void write_document(json::sink& out, const document& doc);
// The same text handed to `emit` in pieces, in order, on the calling thread. Rendered there
// too: with the next pieces rendered on a second thread while `emit` wrote these, runs on a
// 2-core machine shared with other work spent more time in the system's copying than the
// overlap saved (bench/run.sh, 5,000,000 notes).
void write_pieces(const document& doc, std::string_view newline, const json::sink::emit_fn& emit);
std::string document_text(const document& doc, std::string_view newline = "\n");

// --- reading any bmson chart ---

// A chart as read: every member the programs use, in plain records.
struct bmson {
    struct note {
        std::int64_t lane = 0; // 0: background (x 0 or null)
        double y = 0;
        double l = 0; // > 0: a long note
        bool c = false;
        std::uint32_t channel = 0;
    };
    struct channel {
        std::string name;
        std::size_t first = 0; // its notes are notes[first, first + count)
        std::size_t count = 0;
    };
    struct event {
        double y = 0;
        double value = 0; // the tempo of a tempo change, the duration in pulses of a stop
    };
    struct info {
        std::string title, subtitle, artist, genre, chart_name;
        std::string mode_hint = "beat-7k";
        std::vector<std::string> subartists;
        std::int64_t level = 0;
        std::optional<double> init_bpm;   // none: absent or null
        std::optional<double> resolution; // none: absent or null; as written otherwise
        double judge_rank = 100;
        double total = 100;
    };

    std::string version;
    info head;
    std::vector<double> lines;
    std::vector<event> bpm_events;
    std::vector<event> stop_events;
    std::vector<channel> channels;
    std::vector<note> notes;   // channel by channel, each in the chart's order
    std::size_t bga_items = 0; // headers and events of "bga", counted only
};

// Reads a chart; `what` names it in descriptions (the file's path).
bmson read_bmson(const json::value& root, std::string_view what);

} // namespace chart
