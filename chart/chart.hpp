// The bmson chart, read and written: the document our converter makes and the bmson text it is
// written as (write_document), the reader of any bmson 1.0.0 chart, ours or another tool's
// (read_bmson), and the rule players find a chart's sound files by (find_sound). This is the
// one header of chart/.
//
// The document holds notes, tempo records and bar lines as plain records rather than JSON
// values, so that a chart with millions of notes stays small; what comes from the job ("info",
// the sound channels' names) is held as JSON values and written back as it was. A sound
// channel's notes are chart::note records in a chart::note_list (note_list.hpp, how they are
// packed).
//
// The reader takes the text as it comes, in pieces, and keeps only compact records: a chart of
// millions of notes is never held as text nor as JSON values. It takes reals where integers
// are usual, null lanes, missing members with their documented defaults; unknown members are
// ignored. What cannot be read is refused as a sys::failure with one Japanese line.
#pragma once

#include "../json/json.hpp"
#include "note_list.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chart {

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
void write_document(text::sink& out, const document& doc);
// The same text handed to `emit` in pieces, in order, on the calling thread. Rendered there
// too: with the next pieces rendered on a second thread while `emit` wrote these, runs on a
// 2-core machine shared with other work spent more time in the system's copying than the
// overlap saved (bench/run.sh, 5,000,000 notes).
void write_pieces(const document& doc, std::string_view newline, const text::sink::emit_fn& emit);
std::string document_text(const document& doc, std::string_view newline = "\n");

// --- reading any bmson chart ---

// A list that grows a block at a time and never moves what it holds. A std::vector holds its
// old and its new room at once while it grows, up to three times the list; a chart of twenty
// million notes would need that much memory for a moment. Blocks of 2^16 items.
template <class T> class block_list {
  public:
    static constexpr int shift = 16;
    static constexpr std::size_t block = std::size_t(1) << shift;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return blocks_[i >> shift][i & (block - 1)]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> shift][i & (block - 1)]; }
    T& back() { return (*this)[size_ - 1]; }
    void push_back(T v) {
        if ((size_ & (block - 1)) == 0) blocks_.push_back(std::make_unique<T[]>(block));
        (*this)[size_++] = std::move(v);
    }
    void clear() {
        blocks_.clear();
        size_ = 0;
    }

    template <class L, class V> struct iter {
        L* list;
        std::size_t i;
        V& operator*() const { return (*list)[i]; }
        V* operator->() const { return &(*list)[i]; }
        iter& operator++() {
            ++i;
            return *this;
        }
        bool operator==(const iter& o) const { return i == o.i; }
    };
    iter<block_list, T> begin() { return {this, 0}; }
    iter<block_list, T> end() { return {this, size_}; }
    iter<const block_list, const T> begin() const { return {this, 0}; }
    iter<const block_list, const T> end() const { return {this, size_}; }

  private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

// A chart as read: every member the programs use, in plain records. A note takes 24 bytes.
struct bmson {
    struct note {
        double y = 0;
        double l = 0;           // > 0: a long note
        std::uint32_t lane = 0; // x; 0: background (x 0 or null)
        std::uint32_t channel : 31 = 0;
        std::uint32_t c : 1 = 0;
    };
    struct channel {
        std::string name;
        std::uint32_t first = 0; // its notes are notes[first, first + count)
        std::uint32_t count = 0;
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

    // A member the format does not have, at the top level or in "info", or one the programs
    // can do without that is of the wrong kind: its value is not read.
    struct odd_member {
        std::string path;          // "bpm_event", "info.initBPM"
        std::string_view expected; // the kind it should be, empty for a member unknown
        std::string_view near;     // the known member whose name is close, where there is one
    };

    std::string version;
    info head;
    std::vector<double> lines;
    std::vector<event> bpm_events;  // by pulse; at one pulse in the chart's order
    std::vector<event> stop_events; // the same; a negative duration as written
    block_list<channel> channels;
    block_list<note> notes;              // channel by channel, each in the chart's order
    std::size_t bga_items = 0;           // headers and events of "bga", counted only
    std::vector<odd_member> odd_members; // the first max_odd_members of them
    std::size_t unknown_members = 0, wrong_kinds = 0; // all of them
    // What one main player refuses a chart without: the members of "info" among subtitle,
    // artist, level, total, back_image and preview_music that are absent or null, and the
    // notes without "l" or "c" (absent or null), counted, with the first of them.
    std::vector<std::string_view> info_lacking;
    std::size_t notes_lacking = 0;
    std::size_t first_lacking = SIZE_MAX; // its index in `notes`
};

inline constexpr std::size_t max_odd_members = 100;

// The most a chart may hold: its notes, bar lines, tempo changes, stops and sound channels
// together (a page of more would be more than a browser holds), and the bytes of its names and
// texts together.
inline constexpr std::size_t max_records = 20'000'000;
inline constexpr std::size_t max_text = std::size_t(16) << 20;

// Where a chart's text comes from: each call puts up to `room` bytes at `to` and returns how
// many it put there, 0 at the end.
using pull_fn = std::function<std::size_t(char* to, std::size_t room)>;

// Reads a chart as its text comes, holding only its records: memory grows by its notes, not
// by its text. `what` names it in descriptions (the file's path).
bmson read_bmson(const pull_fn& pull, std::string_view what);
// The same for a text held whole.
bmson read_bmson(std::string_view text, std::string_view what);

// --- the game modes' lanes ---

enum class column_kind : std::uint8_t { white, blue, scratch, popn, gap };

struct column {
    std::int64_t lane = 0;
    column_kind kind = column_kind::white;
    std::uint8_t colour = 0; // popn buttons: the button's colour index
};

struct mode {
    bool known = true;
    std::vector<column> columns; // left to right; a gap between the two players
    bool playable(std::int64_t lane) const;
};

// The lanes of a mode_hint; an unknown one gets every lane from 1 to the highest lane used
// (at most max_unknown_lanes).
inline constexpr std::int64_t max_unknown_lanes = 64;
mode lanes_of(std::string_view mode_hint, std::int64_t highest_lane);

// --- sound files, as players find them ---

// Why players refuse a sound file's name (an absolute path, ".." among its folders, a NUL
// character), or nothing where they take it; `\` separates folders as `/` does.
std::string_view sound_name_fault(std::string_view name);

// The extensions a sound file is also looked for under, in this order, in place of its own.
inline constexpr std::string_view sound_extensions[] = {".wav", ".ogg", ".m4a", ".flac", ".mp3"};

// The names a sound file is looked for under, in the players' order: as named, then with each
// of sound_extensions in place of its extension; folders separated by `/`.
std::vector<std::string> sound_names(std::string_view name);

struct folder_entry {
    std::string name;
    bool folder = false;
};
// The entries of a folder of the chart's: "" is the chart's own folder, "sub/" one in it.
using list_fn = std::function<std::vector<folder_entry>(const std::string& folder)>;

// Finds sound files as players do, in the folders that `list` shows, each listed once: each of
// a name's sound_names by its exact name, else by one that differs only in the case of its
// ASCII letters. One rule for every program that looks for a chart's sounds.
struct sound_finder {
    list_fn list;
    std::vector<std::pair<std::string, std::vector<folder_entry>>> listed;
};
// The file's path from the chart's folder, or nothing where players find none.
std::optional<std::string> find_sound(sound_finder& finder, std::string_view name);
// The entries of the folders under a chart's folder (its path, "" for the working folder), as
// the system names them; none where a folder cannot be read.
list_fn folder_list(const std::string& chart_folder);

// The densest second of a list of notes: the report's figure, and the starter job's level.
struct densest {
    std::size_t count = 0; // notes within one second at most
    double at = 0;         // where that second starts, in seconds
};

// The most of `n` notes within one second (a note a whole second after another is outside
// its second), given `t(k)`, the k-th note's time in seconds, never going back as k goes on.
template <class Seconds> densest densest_second(std::size_t n, const Seconds& t) {
    densest d;
    std::size_t lo = 0;
    double t_lo = n == 0 ? 0 : t(0);
    for (std::size_t hi = 0; hi < n; ++hi) {
        const double t_hi = t(hi);
        while (t_hi - t_lo >= 1.0) t_lo = t(++lo);
        if (hi - lo + 1 > d.count) d = {hi - lo + 1, t_lo};
    }
    return d;
}

} // namespace chart
