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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chart {

struct note {
    double y;
    std::int64_t x;
    bool c;
};

struct bpm_event {
    double bpm;
    std::int64_t y;
};

struct sound_channel {
    json::value name;
    std::vector<note> notes;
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
// The same text handed to `emit` in pieces, in order, on the calling thread: for a large
// document the next pieces are rendered on a second thread while `emit` takes these.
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
