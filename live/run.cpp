// The live view's run: the server, the forwarding page, and the loop that watches the files,
// converts once a change has settled, and ends on a stop request.
#include "inner.hpp"

#include "../chart/chart.hpp"
#include "../sys/sys.hpp"
#include "../watch/watch.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>

namespace live {

namespace {

using clock = std::chrono::steady_clock;

// The file the page gets for a sound name: the one the report's check finds, by the players'
// rule (other extensions, and names alike but for case).
std::vector<std::string> sound_paths(const std::string& folder, const std::string& name) {
    chart::sound_finder finder{chart::folder_list(folder), {}};
    std::optional<std::string> found = chart::find_sound(finder, name);
    if (!found) return {};
    return {folder + *found};
}

std::string time_of_day() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &t);
#else
    ::localtime_r(&t, &local);
#endif
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string seconds_text(clock::duration d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", std::chrono::duration<double>(d).count());
    return buf;
}

void line(text::sink& out, std::string_view text) {
    out.append(text);
    out.append(out.newline());
    out.flush();
}

std::vector<sys::file_stamp> stamps_of(const std::vector<std::string>& paths) {
    std::vector<sys::file_stamp> out;
    for (const std::string& p : paths) out.push_back(sys::stamp_of(p));
    return out;
}

struct session {
    session(const std::string& j, text::sink& o, serve::server& s)
        : job_path(j), out(o), server(s) {}
    const std::string& job_path;
    text::sink& out;
    serve::server& server;
    inputs in;
    sys::folder_waker waker;
    watch::settle changes, sounds;
    std::vector<sys::file_stamp> sound_stamps;
    std::uint64_t generation = 0;
    std::optional<page_parts> shown; // the parts of the page served now

    // Serves the parts as the next generation, unless the page shows them already (a save
    // that changed nothing the page shows, a sound file changed): then the open pages keep
    // what they have, and only a failure's banner goes.
    void publish(page_parts parts) {
        if (shown && shown->same(parts)) {
            server.failed("");
            return;
        }
        ++generation;
        server.publish(content_of(parts, generation, shown ? &*shown : nullptr));
        shown = std::move(parts);
    }

    // Converts and publishes; returns false where the MIDI file was closed to reading by
    // the program writing it, so that it is tried again instead of reported.
    bool convert() {
        const clock::time_point start = clock::now();
        const std::vector<std::string> before = sources(in);
        std::vector<sys::file_stamp> stamps = stamps_of(before);
        std::string problem;
        try {
            pass p = convert_job(job_path, in);
            publish(std::move(p.parts));
            line(out, time_of_day() + " 更新しました: ノーツ " + std::to_string(p.notes) +
                          " 個、問題 " + std::to_string(p.findings) + " 件（" +
                          seconds_text(clock::now() - start) + " 秒）");
        } catch (const sys::failure& e) {
            problem = e.what();
        } catch (const std::bad_alloc&) {
            problem = "メモリが足りません";
        }
        // The stamps from before the reading, so that a save meanwhile is seen next.
        if (sources(in) != before) stamps = stamps_of(sources(in));
        changes.take(stamps);
        sound_stamps = stamps_of(in.sounds);
        sounds.take(sound_stamps);
        waker.watch(in.folders());
        if (problem.empty() || sys::interrupted()) return true;
        if (!in.midi.empty() && !sys::readable_now(in.midi)) {
            changes.take({});
            return false;
        }
        problem = sys::one_line(problem);
        if (!shown) publish(waiting_parts());
        server.failed(problem);
        line(out, time_of_day() + " 変換できませんでした: " + problem +
                      "（前の譜面とページのままです）");
        return true;
    }

    // Waits a short while and converts where a change has settled.
    void step() {
        // Closer looks while a change settles, so that it is taken soon after it stood still.
        waker.wait(std::chrono::milliseconds(changes.waiting() || sounds.waiting() ? 40 : 100));
        const clock::time_point now = clock::now();
        if (!in.midi.empty() && !sys::readable_now(in.midi)) return;
        bool again = changes.look(stamps_of(sources(in)), now);
        std::vector<sys::file_stamp> now_sounds = stamps_of(in.sounds);
        if (sounds.look(now_sounds, now)) {
            // The page fetches a changed sound again; the missing-file check is made anew.
            for (std::size_t i = 0; i < now_sounds.size() && i < sound_stamps.size(); ++i)
                if (now_sounds[i] != sound_stamps[i]) server.sound_changed(in.sound_names[i]);
            again = true;
        }
        if (again) convert();
    }
};

} // namespace

std::vector<std::string> sources(const inputs& in) {
    std::vector<std::string> out{in.job};
    if (!in.midi.empty()) out.push_back(in.midi);
    return out;
}

bool is_job(const json::value& root) {
    return root.k == json::value::kind::object && json::find(root, "midi_file");
}

std::string forward_page(const std::string& address) {
    return "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
           "<meta name=\"referrer\" content=\"no-referrer\">"
           "<meta http-equiv=\"refresh\" content=\"0; url=" +
           address + "\"><title>bmson-preview</title></head>\n<body><a href=\"" + address +
           "\">ライブビューを開く</a></body></html>\n";
}

void run(const std::string& job_path, text::sink& out) {
    // Interrupts are marked from here on, and the loop below ends the run at its next look.
    sys::interrupt_window stop;
    std::optional<serve::server> server;
    {
        // The server's threads leave interrupts to this one.
        sys::interrupt_hold hold;
        server.emplace(sound_paths);
    }
    // The address with its token goes to the browser by a file only the user can read, never
    // on a command line that other users can see; the printed address is there all the same.
    sys::private_file forward("bmson-preview", "open.html", forward_page(server->address()));
    line(out, "ライブビュー: " + server->address());
    line(out, "ジョブファイル、MIDIファイル、音声ファイルを保存すると、譜面とページが更新されます");
    line(out, "終了するには Ctrl+C を押すか、このウィンドウを閉じてください");
    line(out, "");
    if (!forward.path().empty()) sys::open_page(forward.path());

    session s(job_path, out, *server);
    s.in.job = job_path;
    bool first = true;
    for (;;) {
        if (int which = sys::interrupted()) {
            server.reset();
            forward.remove();
            sys::end_by_interrupt(which);
        }
        // Once the browser came, the forwarding page has done its work.
        if (!forward.path().empty() && server->page_asked()) forward.remove();
        if (first)
            first = !s.convert() && (s.waker.wait(std::chrono::milliseconds(100)), true);
        else
            s.step();
    }
}

} // namespace live
