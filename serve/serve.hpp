// The live view's server: a small HTTP server inside the program, for the one page it serves
// to the author's own browser. It listens on the loopback address only, on a port the system
// picks, and answers only requests that carry its random token (the first part of every
// path) and name it by the loopback address and its port in their Host header, so that
// neither a web page of another site (DNS rebinding included) nor another user of the machine
// reads the chart or its sounds. It serves, by GET only: the page (which holds the chart's
// data), the chart's data alone (for a page that shows a new chart in place), one stream of
// updates (server-sent events) and the files that the chart's sound channels name, inside the
// chart's folder; nothing else (no "..", no absolute path, no listing, no writing).
//
// Boost.Beast parses and writes HTTP; the server runs on a thread of its own, and what it
// serves is swapped whole by `publish`, so that a request never sees half of a conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// A text as the pieces it is made of, in order: the page and the data share their largest.
using pieces = std::vector<std::shared_ptr<const std::string>>;

// What the server offers, made by one conversion.
struct content {
    std::uint64_t generation = 0; // which conversion made it, counted from 1
    pieces page;                  // the page (HTML), with the chart's data
    pieces data;                  // the chart's data and the page's parts (JSON)
    // The same as what changed since the conversion `change_since` (0: none), for a page that
    // holds that one's data.
    pieces change;
    std::uint64_t change_since = 0;
    // The folder that the sound names are relative to, with its separator at the end ("" for
    // the working folder), and the names the chart's sound channels give.
    std::string folder;
    std::vector<std::string> sounds;
};

// --- the rules for a request, apart from the sockets ---

enum class answer : std::uint8_t {
    page,
    data,
    events,
    sound,
    not_allowed, // 405: a method other than GET or HEAD
    forbidden,   // 403: no token, a wrong token or a wrong Host
    not_found,   // 404: anything else
};

struct route {
    serve::answer answer = answer::not_found;
    std::string sound;       // answer::sound: the name as the chart gives it
    std::uint64_t since = 0; // answer::data: the generation the page holds ("?since=N"), or 0
};

// Decides a request by its method, its target and its Host header, for a server at `port`
// with `token`; a sound must be one of the names `sounds` holds and stay inside its folder.
route route_of(std::string_view method, std::string_view target, std::string_view host,
               std::string_view token, std::uint16_t port, const std::vector<std::string>& sounds);

// Whether a sound name may be looked for inside the chart's folder: relative, without a ".."
// part, a drive, a NUL or a control character.
bool inside_folder(std::string_view name);

// Whether `file`, a path with its links followed, lies inside `folder`, one as well: a sound
// whose name stays in the folder may still be a link that leads out of it.
bool resolved_inside(std::string_view folder, std::string_view file);

// The paths a named sound is looked for at, in order: the name as written, then with the
// usual sound extensions in place of its own.
using sound_paths_fn = std::vector<std::string> (*)(const std::string& folder,
                                                    const std::string& name);

// --- the server ---

class server {
  public:
    // Listens on 127.0.0.1 at a free port, with a new random token. Fails as a
    // sys::failure where no socket can be had.
    explicit server(sound_paths_fn sound_paths);
    ~server(); // stops at once, connected pages or not
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // The address to open: http://127.0.0.1:PORT/TOKEN/
    std::string address() const;
    std::uint16_t port() const;

    // Serves this content from now on and tells the open pages that the chart changed (by its
    // generation, which the page holds too).
    void publish(std::shared_ptr<const content> c);
    // Tells the open pages why the last conversion failed ("" once one succeeded again).
    void failed(std::string description);
    // Tells the open pages that a sound file changed on disk.
    void sound_changed(std::string name);
    // Whether a page was asked for since the server started.
    bool page_asked() const;

  private:
    struct impl;
    std::unique_ptr<impl> p_;
};

} // namespace serve
