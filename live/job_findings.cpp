// What only the job can tell about a chart, from the MIDI file's Note On events and the job's
// tables: the preview of the chart alone can only guess these.
#include "inner.hpp"

#include "../job/job.hpp"

#include <map>

namespace live {

namespace {

constexpr std::size_t shown_groups = 20; // note numbers listed outside the lanes

std::string entry(const std::vector<std::int64_t>& table, int ch) {
    return std::size_t(ch) < table.size() ? std::to_string(table[std::size_t(ch)]) : "なし";
}

// The sound channels that come from the job's "wav_files": all but the silent one that
// silent_chord_notes adds, whose notes' origins are listed apart.
std::size_t job_channels(const preview::chart& c, const convert::origin_lists& origins) {
    return c.channels.size() - (origins.size() > 16 && !c.channels.empty());
}

void dropped(const preview::chart& c, const convert::origin_lists& origins,
             std::vector<std::string>& out) {
    for (std::size_t ch = job_channels(c, origins); ch < origins.size() && ch < 16; ++ch)
        if (!origins[ch].empty())
            out.push_back(convert::channel_name(int(ch)) +
                          ": \"wav_files\" に項目がないため、ノーツ " +
                          std::to_string(origins[ch].size()) + " 個が捨てられました");
}

// Counted by the MIDI channel each note came from, wherever the note is in the chart.
void silent_note_ons(const preview::chart& c, const convert::origin_lists& origins,
                     std::vector<std::string>& out) {
    const std::size_t channels = job_channels(c, origins);
    std::vector<std::size_t> per_channel(16);
    for (std::size_t ch = 0; ch < c.channels.size(); ++ch)
        for (const convert::origin& o : convert::channel_origins(origins, ch, c.channels.size()))
            per_channel[o.channel] += o.velocity == 0;
    std::size_t total = 0;
    std::string per;
    for (std::size_t ch = 0; ch < channels && ch < per_channel.size(); ++ch) {
        const std::size_t n = per_channel[ch];
        if (n == 0) continue;
        total += n;
        per += (per.empty() ? "" : "、") + std::string("チャンネル ") + std::to_string(ch + 1) +
               ": " + std::to_string(n) + " 個";
    }
    if (total > 0)
        out.push_back("ベロシティ 0 の Note On が " + std::to_string(total) + " 個あり（" + per +
                      "）、どれもノーツになりました。ノートオフをこの形で書き出すシーケンサー"
                      "では、ノーツが倍になります");
}

// Notes on lanes the mode does not have, by the MIDI channel and note number they came from:
// the lane and the channel's "keys_" entries that sent them there.
void outside_lanes(const preview::chart& c, const preview::analysis& a,
                   const convert::origin_lists& origins, const convert::tables& t,
                   std::vector<std::string>& out) {
    struct group {
        std::size_t count = 0;
        std::int64_t lane = 0;
    };
    std::map<std::pair<int, int>, group> groups;
    for (std::size_t ch = 0; ch < c.channels.size(); ++ch) {
        const preview::channel& chan = c.channels[ch];
        const std::vector<convert::origin>& from =
            convert::channel_origins(origins, ch, c.channels.size());
        for (std::size_t i = 0; i < chan.count && i < from.size(); ++i) {
            const preview::note& n = c.notes[chan.first + i];
            if (n.lane == 0 || a.lanes.playable(n.lane)) continue;
            group& g = groups[{int(from[i].channel), from[i].note}];
            ++g.count;
            g.lane = n.lane;
        }
    }
    std::size_t shown = 0;
    for (const auto& [key, g] : groups) {
        if (shown++ == shown_groups) {
            out.push_back("モードにないレーンへのノート番号がほか " +
                          std::to_string(groups.size() - shown_groups) + " 件あります");
            break;
        }
        const int ch = key.first, n = key.second;
        out.push_back(convert::channel_name(ch) + " のノート番号 " + std::to_string(n) + "（" +
                      job::note_name(n) + "）の " + std::to_string(g.count) +
                      " 個が、モードにないレーン " + std::to_string(g.lane) +
                      " へ行きます（keys_offset_in " + entry(t.key_offset_i, ch) + "、keys_count " +
                      entry(t.key_range, ch) + "、keys_offset_out " + entry(t.key_offset_o, ch) +
                      "）");
    }
}

} // namespace

std::vector<std::string> job_findings(const preview::chart& c, const preview::analysis& a,
                                      const convert::origin_lists& origins,
                                      const convert::tables& t) {
    std::vector<std::string> out;
    dropped(c, origins, out);
    silent_note_ons(c, origins, out);
    outside_lanes(c, a, origins, t, out);
    return out;
}

} // namespace live
