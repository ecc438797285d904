// The live view's own parts, shared by its files.
#pragma once

#include "live.hpp"

#include "../convert/convert.hpp"
#include "../preview/preview.hpp"
#include "../serve/serve.hpp"

#include <memory>
#include <string>
#include <vector>

namespace chart {
struct document;
}

namespace live {

// The files a conversion reads, as far as it got to know them: their changes start the next
// one. Sound files are kept apart, as their changes only reload them.
struct inputs {
    std::string job, midi, chart;
    std::vector<std::string> sounds;          // every path a sound is looked for at
    std::vector<std::string> sound_names;     // the channel's name of each
    std::vector<std::string> folders() const; // where they all are, each once
};

// The files whose changes start a conversion: the job and its MIDI file, never the chart that
// the conversion writes itself.
std::vector<std::string> sources(const inputs& in);

// The numbers of a note's origin in the live part's data: track, channel, note number,
// velocity, tick, and the tick of its end (-1 for none).
inline constexpr std::size_t origin_numbers = 6;

// One conversion's page in its parts (see preview::live_page), without its generation: two
// conversions whose parts are equal show the same page, and the second one is not sent.
struct page_parts {
    using text = std::shared_ptr<const std::string>;
    text title, header;
    text data_head, notes; // the script's data: its head, the notes' numbers, then "]}"
    // The live part's data after its generation: its head (the channels whose sound file is
    // missing, up to the list of the notes' origins), the origins' numbers (origin_numbers a
    // note), then "]}".
    text live_head, origins;
    std::string folder;              // where the sound names are looked for
    std::vector<std::string> sounds; // the chart's sound channels' names
    bool same(const page_parts& o) const;
};

// How a flat list of numbers changed, from its text before to its text after (the numbers and
// their commas): the first `head` numbers and the last `tail` stay, the numbers of `mid` (text)
// come between; `head` and `tail` are whole units of `unit` numbers (the numbers of a note).
// Mostly a save changes a stretch of a chart: the rest need not be sent again.
struct list_change {
    std::size_t head = 0, tail = 0;
    std::string_view mid;
};
list_change change_of(std::string_view before, std::string_view after, std::size_t unit = 1);

// One conversion: its page and what the console line tells.
struct pass {
    page_parts parts;
    std::size_t notes = 0, findings = 0;
};

// Converts the job, writes the chart as smf2bmson does and makes its page's parts; `in` learns
// the files as the conversion reads the job, also where it fails afterwards.
pass convert_job(const std::string& job_path, inputs& in);

// The parts before the first conversion succeeded: an empty chart, whose banner says why.
page_parts waiting_parts();

// What the server serves of these parts as the conversion `generation` made them: the page,
// and the data that a page fetches to show the chart in place, whole and, where `before` (the
// parts of the conversion `generation - 1`) is given, as what changed since.
std::shared_ptr<serve::content> content_of(const page_parts& parts, std::uint64_t generation,
                                           const page_parts* before);

// The chart the preview reads from the written file, made from the document itself (the
// numbers are the same: the file holds each one's shortest exact form). `path` names it in
// descriptions.
preview::chart chart_of(const chart::document& doc, const std::string& path);

// What only the job tells: notes dropped for channels without a "wav_files" entry, Note On
// events of velocity 0 counted, and the notes outside the mode's lanes traced back to their
// note numbers and the "keys_" entries that sent them there.
std::vector<std::string> job_findings(const preview::chart& c, const preview::analysis& a,
                                      const convert::origin_lists& origins,
                                      const convert::tables& t);

// The forwarding page's text: it sends the browser on to the address at once.
std::string forward_page(const std::string& address);

} // namespace live
