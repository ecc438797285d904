// The chart preview: the checks and figures made from a chart that chart/ read (analyze), the
// Japanese report text (report_lines) and the self-contained HTML page that shows it
// (write_page, streamed through a text::sink so that a chart of millions of notes never
// becomes one string).
#pragma once

#include "../chart/chart.hpp"
#include "../json/json.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

// --- the chart ---

// The chart as chart/ reads it.
using chart = ::chart::bmson;
using note = chart::note;
using channel = chart::channel;
using event = chart::event;
using info = chart::info;

// --- lanes and time ---

using ::chart::column;
using ::chart::column_kind;
using ::chart::lanes_of;
using ::chart::max_unknown_lanes;
using ::chart::mode;

// Pulses per quarter note as players use it: 240 for 0 or none, the absolute value otherwise.
double pulses(const info& head);

// Bar (from 1) and beat (from 1, fractional between beats) of a pulse: bars start at 0 and
// at each bar line; past the last line, and without lines, a bar is four quarter notes.
struct place {
    std::int64_t bar = 1;
    double beat = 1;
};

struct timeline {
    std::vector<double> bar_starts;
    double resolution = 240;
    // Past the last line a bar is four quarter notes, counted up to a bar number no song
    // reaches. The page is handed both and numbers its bars by them.
    double past_bar() const { return 4 * resolution; }
    static constexpr double most_past_bars = 1e15;
    std::vector<double> seg_y, seg_t, seg_spp; // tempo segments: start pulse, its second,
                                               // seconds per pulse
    std::vector<double> stop_y, stop_after;    // stops: pulse, seconds of stops up to it
    place at(double y) const;
    double seconds(double y) const;
};
timeline make_timeline(const chart& c);
std::string place_text(const place& p);

// --- checks and figures ---

// The kinds of finding: the problems (a player refuses the chart, or plays it otherwise than
// its author meant), then the notes (worth knowing, nothing wrong). Each has its texts in one
// table (kind_text), which the report and the page take.
enum class kind : std::uint8_t {
    no_init_bpm,
    bad_init_bpm,
    no_resolution,
    bad_resolution,
    refused_version,
    refused_info,
    refused_note,
    unknown_mode,
    generic_mode,
    bad_judge_rank,
    bad_total,
    wrong_kind,
    duplicate,
    outside_lane,
    layered_lengths,
    long_overlap,
    inside_long,
    background_dropped,
    mixed_c,
    beatoraja_slices,
    bad_tempo,
    bad_stop,
    bad_sound_name,
    missing_sound,
    empty_channel,
    doubled,
    // notes
    first_c,
    silent_notes,
    unused_channel,
    tempos_at_one_pulse,
    same_tempo,
    unknown_member,
};
inline constexpr int kind_count = 32;

struct kind_text {
    std::string_view id;      // a name for the page's data
    std::string_view label;   // 重複ノーツ
    std::string_view meaning; // what the player does
    std::string_view fix;     // what to do
    bool problem;             // false: a note
};
const kind_text& text_of(kind k);

struct finding {
    preview::kind k{};
    double y = -1;                      // -1: not at a place in the chart
    std::int64_t lane = -1;             // -1: no lane
    std::uint32_t channel = UINT32_MAX; // UINT32_MAX: no channel
    std::size_t note = SIZE_MAX;        // the note it marks, SIZE_MAX: none
    std::string detail;                 // a value, a file name
};

struct lane_count {
    std::int64_t lane = 0;
    std::size_t count = 0;
    std::size_t long_notes = 0; // of them, those with a length
};

struct figures {
    std::size_t notes = 0, playable = 0, background = 0, long_notes = 0, layered = 0;
    std::vector<lane_count> per_lane; // by lane, background (0) first
    std::vector<std::size_t> per_channel;
    std::vector<std::size_t> long_per_channel; // of them, those with a length
    std::size_t bar_lines = 0, tempo_changes = 0, stops = 0;
    double min_bpm = 0, max_bpm = 0;
    double seconds = 0;
    std::size_t densest = 0; // playable notes within one second at most
    double densest_at = 0;   // where that second starts
};

// Note marks for the page.
inline constexpr std::uint8_t mark_finding = 1, mark_layered = 2;

// The places kept of each kind of finding: the first ones in the chart. Every finding is
// counted.
inline constexpr std::size_t kept_places = 200;

struct analysis {
    preview::mode lanes;
    timeline time;
    figures fig;
    std::vector<finding> findings; // by kind, then by place; at most kept_places of each kind
    std::array<std::size_t, kind_count> counts{}; // every finding, by kind
    std::vector<std::uint8_t> marks;              // one per note
};

// Whether a sound file is found, given its name as the chart writes it (the caller looks for
// it from the chart's folder, with chart::find_sound).
using exists_fn = std::function<bool(const std::string& name)>;

analysis analyze(const chart& c, const exists_fn& exists);

// Whether a sound channel of this name loads no file: a channel named "" holds silent notes
// (players load nothing for it), or, without notes, is not used. The checks, the page and the
// live view take this one rule.
bool silent_channel(std::string_view name);

// The extensions a sound file is also looked for under, as chart/ finds sound files: the page
// looks for the files of a chosen folder by the same list.
using ::chart::sound_extensions;

// --- the report ---

// The report's lines: the figures, then one line per kind of finding (or one saying there is
// none). The page shows the same lines.
struct report {
    std::vector<std::string> figures;
    std::vector<std::string> findings;
};
report report_lines(const chart& c, const analysis& a);

// The finding's label and meaning for the player, and its place ("3小節 2拍 レーン4 「piano」").
std::string_view kind_label(kind k);
std::string_view kind_meaning(kind k);
std::string finding_place(const chart& c, const analysis& a, const finding& f);

// The places of one kind as a list shows them: the first `most` of the kept findings, those
// alike in every word made one line with their number, and how many findings of the kind the
// lines leave out.
struct place_line {
    std::string text; // "1小節 3拍 レーン1 「a」", with "（2 件）" for two alike
    double y = -1;    // where it is, -1 for none
};
struct place_list {
    std::vector<place_line> lines;
    std::size_t more = 0;
};
place_list kind_places(const chart& c, const analysis& a, kind k, std::size_t most);

// A number as a person reads it: whole numbers in full, others with two decimals at most, and
// the huge ones in three digits and a power of ten ("4.17×10^15").
std::string number_text(double v);

// --- the page ---

void write_page(text::sink& out, const chart& c, const analysis& a, const report& r);

// The live view's page is made of parts that it also serves apart, to a page that shows a new
// chart in place: the HTML inside the page's <header> (the chart's header, the report and the
// findings' places, then `more`), the script's data (JSON) and the page's title (text). The
// data is its head, which ends where the list of the notes' numbers begins, those numbers
// (five a note, see page_data.cpp), and "]}".
void write_header(text::sink& out, const chart& c, const analysis& a, const report& r,
                  std::string_view more);
void write_data_head(text::sink& out, const chart& c, const analysis& a);
void write_data_notes(text::sink& out, const chart& c, const analysis& a);
std::string page_title(const chart& c);

// The live view's page around those parts, in the order it holds them: the text before the
// header, between the header and the data, between the data and `live_data` (the JSON of the
// live view's own part) and after it. The page may talk to the server it came from.
struct live_page_frame {
    std::string before_header, before_data, before_live, after_live;
};
live_page_frame live_page(std::string_view title);

// The order of the notes in the page's data: by pulse, the chart's order among equals.
std::vector<std::uint32_t> page_order(const chart& c);

// The page's Content-Security-Policy: no script or style but the page's own, allowed by their
// hashes, and no request anywhere; with own_server, requests to the server the page came
// from (the live view's page).
std::string content_policy(bool own_server);

} // namespace preview
