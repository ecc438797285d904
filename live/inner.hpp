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

// One conversion: the page to serve and what the console line tells.
struct pass {
    std::shared_ptr<serve::content> content;
    std::size_t notes = 0, findings = 0;
};

// Converts the job, writes the chart as smf2bmson does and makes its page; `in` learns the
// files as the conversion reads the job, also where it fails afterwards. `generation` counts
// the conversions that succeeded, this one included.
pass convert_job(const std::string& job_path, std::uint64_t generation, inputs& in);

// The page before the first conversion succeeded: an empty chart, whose banner says why.
std::shared_ptr<serve::content> waiting_page();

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

// A note number's name, C4 being 60 ("C#4", "A-1").
std::string note_name(int n);

// --- what each system does its own way ---

// While one lives, Ctrl+C, the closing of the console window and the system's termination
// requests ask the run to stop instead of ending the program.
class stop_requests {
  public:
    stop_requests();
    ~stop_requests();
    stop_requests(const stop_requests&) = delete;
    stop_requests& operator=(const stop_requests&) = delete;
    // The request that came (a signal number, or a console event on Windows), or 0.
    int which() const;
    // Ends the program as the request asks, once the run is cleaned up.
    [[noreturn]] void end(int which);
};

// While one lives, requests to stop wait, so that the chart's replacement is finished (or
// stopped, where the system offers only that) rather than cut off with the program; threads
// started meanwhile leave them to the thread that waits.
class hold_requests {
  public:
    hold_requests();
    ~hold_requests();
    hold_requests(const hold_requests&) = delete;
    hold_requests& operator=(const hold_requests&) = delete;

  private:
    alignas(8) unsigned char saved_[256]; // what was held before, in the system's own form
};

// The forwarding page's text: it sends the browser on to the address at once.
std::string forward_page(const std::string& address);

// A small page that forwards the browser to the address, readable by the user alone (in a
// folder of its own, mode 0600), so that the address with its token never appears on a command
// line that other users can read; removed with its folder by `remove` or at the end.
class forward_file {
  public:
    explicit forward_file(const std::string& address);
    ~forward_file();
    forward_file(const forward_file&) = delete;
    forward_file& operator=(const forward_file&) = delete;
    const std::string& path() const { return path_; }
    void remove() noexcept;

  private:
    std::string folder_, path_;
};

} // namespace live
