// Long notes from the MIDI file's note lengths: pairing each note with its end and keeping it
// from reaching the next note of its lane, through the conversion's one entry, to_chart.
#include "chart/chart.hpp"
#include "convert/convert.hpp"
#include "midi/midi.hpp"
#include "smf_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// One channel message at an absolute tick, in a track.
struct ev {
    // Ticks must not go down within a track. song subtracts the track's previous tick from this
    // one in unsigned arithmetic, so a step back would wrap to a huge gap.
    std::uint64_t tick;
    // The status byte holds the message in its high four bits and the channel in its low four, so
    // 0x91 is a Note On of channel 1, counting from 0. Whether a Note On with vel 0 counts as an
    // end depends on the channel's minimum and on vel0 in convert_song.
    std::uint8_t status, key, vel;
    // Last and defaulted, so that a row names a track only when its events spread over several.
    std::uint8_t track = 0;
};

// Splits the events by track and writes each track's bytes in the order given. Events of one tick
// therefore keep their order in the list, which the pairing rows rely on: a Note Off before a Note
// On at tick 960 gives another chart than the reverse.
smf::bytes song(int resolution, const std::vector<ev>& events) {
    std::uint8_t tracks = 1;
    // The highest track number used decides the count. An empty list still gives one track,
    // holding just its end.
    for (const ev& e : events) tracks = std::max<std::uint8_t>(tracks, std::uint8_t(e.track + 1));
    std::vector<smf::bytes> bodies(tracks);
    // The tick reached so far in each track. Deltas count from the previous event of the same
    // track, so one shared position would misplace events as soon as two tracks interleave.
    std::vector<std::uint64_t> at(tracks, 0);
    for (const ev& e : events) {
        smf::bytes& body = bodies[e.track];
        // A gap longer than a delta can hold goes in steps, each with a Note Off of a channel
        // without sounds.
        constexpr std::uint64_t longest = 0x0FFFFFFF;
        // The first four bytes are the delta 0x0FFFFFFF, the largest that four 7-bit groups hold;
        // the other three are a Note Off on the sixteenth channel, which has no entry in the
        // tables. The test is strict, so a gap of exactly that size needs no step. A gap of 2^32
        // takes 16 steps, 4294967280 ticks, and leaves a delta of 16.
        for (; e.tick - at[e.track] > longest; at[e.track] += longest)
            body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x8F, 0, 0});
        // The loop above has left at most 0x0FFFFFFF, so the narrowing to 32 bits loses nothing.
        const smf::bytes delta = smf::vlq(std::uint32_t(e.tick - at[e.track]));
        body.insert(body.end(), delta.begin(), delta.end());
        // The status byte is written for every event, never left out as running status, so the
        // filler messages above cannot change how the next event is read.
        body.insert(body.end(), {e.status, e.key, e.vel});
        at[e.track] = e.tick;
    }
    // Format 0 holds a single track; with more the file is format 1, whose tracks all start at
    // tick 0 and play together.
    smf::bytes out = smf::header(tracks == 1 ? 0 : 1, tracks, std::uint16_t(resolution));
    for (std::uint8_t t = 0; t < tracks; ++t)
        out = smf::cat({out, smf::chunk("MTrk", smf::cat({bodies[t], smf::end_of_track(0)}))});
    return out;
}

// What one conversion gives: the chart, and for each sound channel the record of notes that found
// no end.
struct converted {
    chart::document doc;
    convert::unended_list unended;
};

// Four channels: lanes from note 60 on lane 1, seven lanes each; channel 2 starts at lane 9,
// beyond beat-7k's keys; channel 3 is a background channel.
converted convert_song(const smf::bytes& b, std::vector<double> mins, bool vel0,
                       std::string_view info = "{}") {
    // Goes through the MIDI bytes rather than building a midi::file by hand, so the parser's
    // merging of tracks is part of what the rows check.
    midi::file f = midi::parse(b, "song.mid");
    // A key's lane is (key - 60) modulo 7, plus the channel's first lane. Key 62 on channel 0
    // gives lane 3, key 67 wraps round to lane 1, and key 60 on channel 2 gives lane 9. Rows use
    // key 67 to put a second key on lane 1.
    convert::tables t{{7, 7, 7, 7}, {60, 60, 60, 60}, {1, 1, 9, 1}, {0, 0, 0, 1}, mins, vel0};
    converted out;
    // The converter's debug text is dropped; the tests look at the chart and the unended list
    // alone.
    text::sink debug([](std::string_view) {});
    out.doc = convert::to_chart(f, t, json::read_json(info, "test"),
                                std::vector<json::value>(4, json::read_json("\"s.wav\"", "test")),
                                debug, &out.unended);
    return out;
}

// Every note as "channel: y x l".
std::vector<std::string> notes_of(const chart::document& doc) {
    // Notes come out channel by channel, in the chart's own order within each. Expected lists must
    // follow it: three notes struck at tick 0 with keys 62, 61, 60 are listed as lanes 3, 2, 1.
    std::vector<std::string> out;
    for (std::size_t ch = 0; ch < doc.sound_channels.size(); ++ch)
        for (const chart::note n : doc.sound_channels[ch].notes)
            out.push_back(std::to_string(ch) + ": " + std::to_string(std::int64_t(n.y)) + " " +
                          std::to_string(n.x) + " " + std::to_string(n.l));
    return out;
}

// Writes one entry for each channel with unended notes: how many there are, then the key, tick and
// track of the first. One such note reads "0: 1 key 60 at 960 track 0;". An empty string means
// that no channel reported one.
std::string unended_of(const convert::unended_list& u) {
    std::string out;
    for (std::size_t ch = 0; ch < u.size(); ++ch)
        if (u[ch].count)
            out += std::to_string(ch) + ": " + std::to_string(u[ch].count) + " key " +
                   std::to_string(u[ch].key) + " at " + std::to_string(u[ch].tick) + " track " +
                   std::to_string(u[ch].track) + ";";
    return out;
}

// The main player's reading of a chart, written from its description rather than from the
// converter: a note of a lane that starts after a long note of that lane began, up to and
// including its end, is made a background note. Returns the notes it would make so.
std::vector<std::string> swallowed(const chart::document& doc) {
    // Notes of all channels go into one list, because the player's rule looks at the lane alone: a
    // long note of channel 0 can swallow a note of channel 1.
    struct placed {
        double y;
        std::int64_t x, l;
    };
    std::vector<placed> all;
    for (const chart::sound_channel& ch : doc.sound_channels)
        for (const chart::note n : ch.notes)
            if (n.x > 0) all.push_back({n.y, n.x, n.l});
    // Compares each long note with every placed note, so the cost grows with long notes times
    // notes. Lane 0 was left out above, since its notes are background notes already. Notes
    // starting together do not count, but one on the end does: a note of length 960 at 0 swallows
    // a note of its lane at 960, while a length of 840 does not.
    std::vector<std::string> out;
    for (const placed& a : all)
        if (a.l > 0)
            for (const placed& b : all)
                if (b.x == a.x && b.y > a.y && b.y <= a.y + double(a.l))
                    out.push_back(std::to_string(b.x) + "@" + std::to_string(b.y));
    return out;
}

// Named by message and channel, counted from 0 as the tables and the expected strings count them.
constexpr std::uint8_t on0 = 0x90, off0 = 0x80, on1 = 0x91, off1 = 0x81, on2 = 0x92, off2 = 0x82,
                       on3 = 0x93, off3 = 0x83;

// Runs each row through the whole conversion. Pairing goes by channel and key, first started,
// first ended, and background notes take part in it. In the row on velocities, the note of
// velocity 1 at 0 uses up the Note Off at 960, so the note at 480 runs on to 1920 and gets 1440;
// without that pairing it would end at 960 with 480.
TEST(LongNotes, PairingAndShortening) {
    struct row {
        const char* name;
        // The shortest long note of each channel, in quarter notes: 1.0 is 480 pulses at
        // resolution 480. A channel whose entry is 0 or absent gets no long notes, and its notes
        // without an end are not reported.
        std::vector<double> mins;
        // Makes a Note On of velocity 0 an end on every channel. Without it, that holds just for
        // channels with a minimum above 0; elsewhere such a message is a note of its own.
        bool vel0;
        std::vector<ev> events;
        std::vector<std::string> notes;
        // The remaining fields have defaults and are filled by position, so a row that sets the
        // resolution must also spell out unended and info.
        std::string unended = "";
        std::string info = "{}";
        int resolution = 480;
    };
    // Expected lengths follow from three steps. A note is first cut to end a sixteenth, 120 pulses
    // here, before the next note of its lane if it would reach it: 960 becomes 840. The result is
    // then held against the minimum: a next note at 600 leaves 480, which stays long, while one at
    // 599 leaves 479 and the note turns plain, length 0. Notes sharing a place and lane all take
    // the shortest length among them, and a plain note counts as 0. At resolution 3 a sixteenth
    // would round to 0, so one pulse is used: 6 - 1 = 5.
    const row rows[] = {
        {"at least the minimum is long, shorter is plain",
         {1.0},
         false,
         {{0, on0, 60, 100}, {480, off0, 60, 0}, {960, on0, 62, 100}, {1439, off0, 62, 0}},
         {"0: 0 1 480", "0: 960 3 0"}},
        {"zero length", {0.001}, false, {{0, on0, 60, 100}, {0, off0, 60, 0}}, {"0: 0 1 0"}},
        {"a Note Off before a Note On at one tick ends the earlier note",
         {1.0},
         false,
         {{0, on0, 60, 100}, {960, off0, 60, 0}, {960, on0, 60, 100}, {1920, off0, 60, 0}},
         {"0: 0 1 840", "0: 960 1 960"}},
        {"a Note On before a Note Off at one tick: the earlier note ends there, the later none",
         {1.0},
         false,
         {{0, on0, 60, 100}, {960, on0, 60, 100}, {960, off0, 60, 0}},
         {"0: 0 1 840", "0: 960 1 0"},
         "0: 1 key 60 at 960 track 0;"},
        {"one key held twice: first started, first ended",
         {1.0},
         false,
         {{0, on0, 60, 100}, {240, on0, 60, 100}, {960, off0, 60, 0}, {1440, off0, 60, 0}},
         {"0: 0 1 0", "0: 240 1 1200"}},
        {"one key held three times: first started, first ended",
         {1.0},
         false,
         {{0, on0, 60, 100},
          {240, on0, 60, 100},
          {480, on0, 60, 100},
          {960, off0, 60, 0},
          {1440, off0, 60, 0},
          {1920, off0, 60, 0}},
         {"0: 0 1 0", "0: 240 1 0", "0: 480 1 1440"}},
        {"notes at one place take the shortest length, the first of them too",
         {0.25, 0.25},
         false,
         {{0, on1, 60, 100},
          {0, on0, 60, 100},
          {240, off1, 60, 0},
          {480, off0, 60, 0},
          {1920, on0, 67, 100},
          {1930, off0, 67, 0}},
         {"0: 0 1 240", "0: 1920 1 0", "1: 0 1 240"}},
        {"two shared places in a row on one lane: each takes its own shortest length",
         {0.25, 0.25},
         false,
         {{0, on0, 60, 100},
          {0, on1, 60, 100},
          {240, off0, 60, 0},
          {360, off1, 60, 0},
          {960, on0, 60, 100},
          {960, on1, 60, 100},
          {1440, off1, 60, 0},
          {1920, off0, 60, 0}},
         {"0: 0 1 240", "0: 960 1 480", "1: 0 1 240", "1: 960 1 480"}},
        {"held to the end of the track",
         {1.0},
         false,
         {{0, on0, 60, 100}, {0, on0, 61, 100}, {1920, on0, 64, 100}},
         {"0: 0 1 0", "0: 0 2 0", "0: 1920 5 0"},
         "0: 3 key 60 at 0 track 0;"},
        {"a note without an end at a place its lane has passed: every note there stays plain",
         {1.0, 1.0},
         false,
         {{0, on0, 60, 100},
          {0, on1, 60, 100},
          {960, off1, 60, 0},
          {1920, on0, 67, 100},
          {2400, off0, 67, 0}},
         {"0: 0 1 0", "0: 1920 1 480", "1: 0 1 0"},
         "0: 1 key 60 at 0 track 0;"},
        {"notes without an end at one passed place of two lanes: the long note of a third lane "
         "there stays long",
         {1.0},
         false,
         {{0, on0, 62, 100},
          {0, on0, 61, 100},
          {0, on0, 60, 100},
          {960, off0, 61, 0},
          {1920, on0, 67, 100},
          {1920, on0, 69, 100},
          {2400, off0, 67, 0},
          {2400, off0, 69, 0}},
         {"0: 0 3 0", "0: 0 2 960", "0: 0 1 0", "0: 1920 1 480", "0: 1920 3 480"},
         "0: 2 key 62 at 0 track 0;"},
        {"the first note without an end is the earliest, not the lowest key",
         {1.0},
         false,
         {{0, on0, 61, 100}, {240, on0, 60, 100}},
         {"0: 0 2 0", "0: 240 1 0"},
         "0: 2 key 61 at 0 track 0;"},
        {"a key struck again while held, after an end: each note still ends in turn",
         {0.25},
         false,
         {{0, on0, 60, 100},
          {240, on0, 60, 100},
          {480, off0, 60, 0},
          {720, on0, 60, 100},
          {960, off0, 60, 0},
          {1440, off0, 60, 0}},
         {"0: 0 1 120", "0: 240 1 360", "0: 720 1 720"}},
        {"the first note without an end named by its own track, ends not counted as notes",
         {1.0, 1.0},
         false,
         {{0, on0, 60, 100},
          {0, on0, 60, 0},
          {240, on0, 61, 100, 1},
          {960, on1, 62, 100, 2},
          {1200, on1, 62, 100}},
         {"0: 0 1 0", "0: 240 2 0", "1: 960 3 0", "1: 1200 3 0"},
         "0: 1 key 61 at 240 track 1;1: 2 key 62 at 960 track 2;"},
        {"ends in other tracks, merged in order",
         {1.0},
         false,
         {{0, on0, 60, 100}, {960, off0, 60, 0, 1}},
         {"0: 0 1 960"}},
        {"background notes by velocity pair but stay plain",
         {1.0},
         false,
         {{0, on0, 60, 1},
          {0, on0, 61, 2},
          {480, on0, 60, 100},
          {960, off0, 60, 0},
          {960, off0, 61, 0},
          {1920, off0, 60, 0},
          {1920, on0, 62, 127},
          {2880, off0, 62, 0}},
         {"0: 0 0 0", "0: 0 0 0", "0: 480 1 1440", "0: 1920 3 960"}},
        {"a background channel pairs but stays plain",
         {0, 0, 0, 1.0},
         false,
         {{0, on3, 60, 100}, {960, off3, 60, 0}},
         {"3: 0 0 0"}},
        {"a Note On of velocity 0 ends a note on a channel of long notes",
         {1.0},
         false,
         {{0, on0, 60, 100}, {960, on0, 60, 0}, {960, on1, 60, 100}, {1920, on1, 60, 0}},
         {"0: 0 1 840", "1: 960 1 0", "1: 1920 1 0"}},
        {"velocity_0_is_note_off: no note of velocity 0 on any channel",
         {0, 1.0},
         true,
         {{0, on0, 60, 100}, {960, on0, 60, 0}, {960, on1, 61, 100}, {1920, on1, 61, 0}},
         {"0: 0 1 0", "1: 960 2 960"}},
        {"velocity_0_is_note_off alone: no long notes, no note of velocity 0",
         {},
         true,
         {{0, on0, 60, 100}, {960, on0, 60, 0}, {1920, on0, 60, 0}, {1920, off0, 61, 0}},
         {"0: 0 1 0"}},
        {"an entry beyond the sound channels: that channel's notes and ends are passed over",
         {1.0, 1.0, 1.0, 1.0, 1.0},
         false,
         {{0, on0, 60, 100}, {0, 0x94, 60, 100}, {480, 0x84, 60, 0}, {960, off0, 60, 0}},
         {"0: 0 1 960"}},
        {"without the members a Note On of velocity 0 is a note",
         {},
         false,
         {{0, on0, 60, 100}, {960, on0, 60, 0}, {960, off0, 60, 0}},
         {"0: 0 1 0", "0: 960 1 0"}},
        {"a note of another channel on the lane shortens a long note",
         {1.0},
         false,
         {{0, on0, 60, 100}, {960, on1, 60, 100}, {1000, off1, 60, 0}, {1920, off0, 60, 0}},
         {"0: 0 1 840", "1: 960 1 0"}},
        {"the next note at the end itself shortens it too",
         {1.0},
         false,
         {{0, on0, 60, 100}, {960, off0, 60, 0}, {960, on1, 60, 100}},
         {"0: 0 1 840", "1: 960 1 0"}},
        {"a note just after the end leaves it whole",
         {1.0},
         false,
         {{0, on0, 60, 100}, {960, off0, 60, 0}, {961, on1, 60, 100}},
         {"0: 0 1 960", "1: 961 1 0"}},
        {"shortened below the channel's minimum: plain",
         {1.0},
         false,
         {{0, on0, 60, 100}, {599, on1, 60, 100}, {1920, off0, 60, 0}},
         {"0: 0 1 0", "1: 599 1 0"}},
        {"shortened to the minimum exactly: long",
         {1.0},
         false,
         {{0, on0, 60, 100}, {600, on1, 60, 100}, {1920, off0, 60, 0}},
         {"0: 0 1 480", "1: 600 1 0"}},
        {"notes at one place take the shortest length",
         {1.0, 0.5},
         false,
         {{0, on0, 60, 100}, {0, on1, 60, 100}, {480, off1, 60, 0}, {1920, off0, 60, 0}},
         {"0: 0 1 480", "1: 0 1 480"}},
        {"notes at one place: one plain makes all plain",
         {1.0, 1.0},
         false,
         {{0, on0, 60, 100}, {0, on1, 60, 100}, {240, off1, 60, 0}, {1920, off0, 60, 0}},
         {"0: 0 1 0", "1: 0 1 0"}},
        {"notes at one place: one of a channel without long notes makes all plain",
         {1.0},
         false,
         {{0, on0, 60, 100}, {0, on1, 60, 100}, {1920, off0, 60, 0}, {1920, off1, 60, 0}},
         {"0: 0 1 0", "1: 0 1 0"}},
        {"keys_count wraps two keys onto one lane; each pairs with its own key",
         {1.0},
         false,
         {{0, on0, 60, 100}, {480, on0, 67, 100}, {960, off0, 60, 0}, {1440, off0, 67, 0}},
         {"0: 0 1 0", "0: 480 1 960"}},
        {"lanes beyond the mode stay plain and are not warned of",
         {0, 0, 1.0},
         false,
         {{0, on2, 60, 100}, {0, on2, 61, 100}, {960, off2, 60, 0}},
         {"2: 0 9 0", "2: 0 10 0"}},
        {"the mode's lanes from the chart's mode_hint",
         {0, 0, 1.0},
         false,
         {{0, on2, 60, 100}, {960, off2, 60, 0}},
         {"2: 0 9 960"},
         "",
         R"({"mode_hint": "beat-14k"})"},
        {"a sixteenth before the next note is at least one pulse",
         {1.0},
         false,
         {{0, on0, 60, 100}, {6, on1, 60, 100}, {9, off0, 60, 0}},
         {"0: 0 1 5", "1: 6 1 0"},
         "",
         "{}",
         3},
    };
    for (const row& r : rows) {
        converted c = convert_song(song(r.resolution, r.events), r.mins, r.vel0, r.info);
        EXPECT_EQ(notes_of(c.doc), r.notes) << r.name;
        EXPECT_EQ(unended_of(c.unended), r.unended) << r.name;
        // Checks the result against the player's rule apart from the expected strings, so a row
        // whose expected notes overlap would fail here even if the converter agreed with them.
        EXPECT_EQ(swallowed(c.doc), std::vector<std::string>{}) << r.name;
    }
}

// Lengths of 2^32 pulses and around: the chart keeps them whole, whether from the MIDI length
// or from the next note.
TEST(LongNotes, FarLengths) {
    // 2^32, the first value that no longer fits in 32 bits. The rows step across it, so a length
    // cut to 32 bits anywhere on the way would show as a wrong number.
    constexpr std::uint64_t g = std::uint64_t(1) << 32;
    // Also the largest resolution in ticks per quarter note that the header can carry: the top bit
    // of its 16-bit field selects another kind of time division.
    constexpr int resolution = 32767; // few bar lines over 2^32 pulses
    // The sixteenth a long note keeps clear before the next note, 8191 pulses after integer
    // division. A next note at 2^32 - 2 + 8191 thus leaves exactly 2^32 - 2.
    constexpr std::uint64_t gap = resolution / 4;
    struct row {
        const char* name;
        std::vector<ev> events;
        std::vector<std::string> notes;
        std::string unended = "";
    };
    // Lets a row state a far tick as a sum, so that its link to g and gap stays readable.
    auto at = [](std::uint64_t tick) { return std::to_string(tick); };
    const row rows[] = {
        {"just below 2^32 - 2", {{0, on0, 60, 100}, {g - 3, off0, 60, 0}}, {"0: 0 1 4294967293"}},
        {"2^32 - 2", {{0, on0, 60, 100}, {g - 2, off0, 60, 0}}, {"0: 0 1 4294967294"}},
        {"2^32 - 1", {{0, on0, 60, 100}, {g - 1, off0, 60, 0}}, {"0: 0 1 4294967295"}},
        {"beyond 2^33", {{0, on0, 60, 100}, {2 * g + 7, off0, 60, 0}}, {"0: 0 1 8589934599"}},
        {"ended a sixteenth before a far next note",
         {{0, on0, 60, 100}, {g + 100, on1, 60, 100}, {2 * g, off0, 60, 0}, {2 * g, off1, 60, 0}},
         {"0: 0 1 " + at(g + 100 - gap), "1: " + at(g + 100) + " 1 " + at(g - 100)}},
        {"2^32 - 2 from the next note, its end coming after it",
         {{0, on0, 60, 100},
          {g - 2 + gap, on1, 60, 100},
          {g + 3 + gap, off1, 60, 0},
          {g + 8 + gap, off0, 60, 0}},
         {"0: 0 1 4294967294", "1: " + at(g - 2 + gap) + " 1 0"}},
        {"far lengths of lanes settled out of their notes' order",
         {{0, on0, 61, 100}, {0, on0, 60, 100}, {g + 1, off0, 61, 0}, {g + 2, off0, 60, 0}},
         {"0: 0 2 4294967297", "0: 0 1 4294967298"}},
        {"a far place shared by two channels takes the shorter",
         {{0, on0, 60, 100}, {0, on1, 60, 100}, {g + 5, off1, 60, 0}, {g + 10, off0, 60, 0}},
         {"0: 0 1 4294967301", "1: 0 1 4294967301"}},
        {"a far place made plain again: one of its notes never ends",
         {{0, on0, 60, 100},
          {0, on1, 60, 100},
          {g + 5, off1, 60, 0},
          {g + 20000, on0, 67, 100},
          {g + 20010, off0, 67, 0}},
         {"0: 0 1 0", "0: " + at(g + 20000) + " 1 0", "1: 0 1 0"},
         "0: 1 key 60 at 0 track 0;"},
    };
    for (const row& r : rows) {
        // Both channels have a minimum of one quarter note, 32767 pulses at this resolution. That
        // is why the note of 10 pulses at g + 20000 is expected plain.
        converted c = convert_song(song(resolution, r.events), {1.0, 1.0}, false);
        EXPECT_EQ(notes_of(c.doc), r.notes) << r.name;
        EXPECT_EQ(unended_of(c.unended), r.unended) << r.name;
        EXPECT_EQ(swallowed(c.doc), std::vector<std::string>{}) << r.name;
        // The chart's text carries the same lengths.
        const chart::bmson back = chart::read_bmson(chart::document_text(c.doc), "t");
        // Built in the same form as notes_of, so one expected list serves both the chart in memory
        // and the chart written out and read back.
        std::vector<std::string> read;
        for (const chart::bmson::note& n : back.notes)
            read.push_back(std::to_string(n.channel) + ": " + std::to_string(std::int64_t(n.y)) +
                           " " + std::to_string(n.lane) + " " + std::to_string(std::int64_t(n.l)));
        EXPECT_EQ(read, r.notes) << r.name;
    }
}

// Songs of random notes and ends, on every channel with long notes: the player's rule never
// makes a note of the chart a background note, and every note keeps its place.
TEST(LongNotes, NoNoteLandsInsideALongNote) {
    // The seed is fixed and the remainders are taken straight from the generator, whose sequence
    // the standard defines. Each run sees the same 200 songs, and a failing round can be repeated
    // by its number.
    std::mt19937 rng(29);
    // Counts long notes over all rounds. Without it the test would also pass if the converter made
    // none, since nothing can then be swallowed.
    std::size_t longs = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<ev> events;
        std::uint32_t tick = 0;
        for (int i = 0; i < 60; ++i) {
            // Steps of 0, 60, 120 or 180 ticks at resolution 240, where a sixteenth is 60. About a
            // quarter of the events share the tick of the one before, which brings up shared
            // places and ends that meet starts.
            tick += std::uint32_t(rng() % 4) * 60;
            const auto ch = std::uint8_t(rng() % 3);
            // Ten keys on seven lanes: 67 to 69 fall on the lanes of 60 to 62, so different keys
            // of a channel also meet on one lane.
            const auto key = std::uint8_t(60 + rng() % 10);
            const std::uint8_t kind = rng() % 3 == 0 ? 0x80 : 0x90;
            // Velocity 0 comes up one time in four, and on these channels such a Note On is an
            // end. With the third that are Note Offs, about half of the events end notes. The
            // braces fix the order of the two draws from left to right, which the repeatable songs
            // depend on.
            events.push_back({tick, std::uint8_t(kind | ch), key, std::uint8_t(rng() % 4 ? 100 : 0),
                              std::uint8_t(rng() % 2)});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const ev& a, const ev& b) { return a.tick < b.tick; });
        // The mode hint matters for channel 2: its lanes start at 9, and in the default mode its
        // notes would all stay plain. The minimums come to 60 pulses for channels 0 and 2 and 120
        // for channel 1.
        const converted c = convert_song(song(240, events), {0.25, 0.5, 0.25, 0.25}, false,
                                         R"({"mode_hint": "beat-14k"})");
        EXPECT_EQ(swallowed(c.doc), std::vector<std::string>{}) << round;
        for (const chart::sound_channel& ch : c.doc.sound_channels)
            for (const chart::note n : ch.notes) longs += n.l > 0;
        // The same song without long notes. The flag has to be true here: with all minimums at 0,
        // a Note On of velocity 0 would otherwise become a note, and the two charts would hold
        // different notes.
        const converted plain =
            convert_song(song(240, events), {0, 0, 0, 0}, true, R"({"mode_hint": "beat-14k"})");
        std::vector<std::string> a = notes_of(c.doc), b = notes_of(plain.doc);
        // Cuts the length, the last field, off each entry and leaves channel, place and lane. The
        // lists must then be equal in order too, so long notes may change nothing but lengths.
        for (std::string& s : a) s.erase(s.rfind(' '));
        for (std::string& s : b) s.erase(s.rfind(' '));
        EXPECT_EQ(a, b) << round;
    }
    // The songs do make long notes.
    EXPECT_GT(longs, 1000u);
}

// A long song whose every place on lane 1 is shared by two channels, with a short note of the
// lane between some of them: each shared note takes the shorter length, far into the song.
TEST(LongNotes, ManyPlacesSharedAcrossChannels) {
    std::vector<ev> events;
    constexpr std::uint32_t places = 30000;
    for (std::uint32_t k = 0; k < places; ++k) {
        const std::uint32_t at = 480 * k;
        // Channel 1 ends after 160 pulses and channel 0 after 240, both by a Note On of velocity
        // 0, which works because both channels have a minimum. The shorter, 160, is above the
        // minimum of 120, so both notes stay long.
        for (ev e : {ev{at, on0, 60, 100}, ev{at, on1, 60, 100}, ev{at + 160, on1, 60, 0},
                     ev{at + 240, on0, 60, 0}})
            events.push_back(e);
        // After every second place. The note at 300 would limit a long note to 180 pulses, so the
        // shared length of 160 stands. Its own 10 pulses are below the minimum, which makes it
        // plain.
        if (k % 2) // note 67: lane 1 again, a plain note
            for (ev e : {ev{at + 300, on0, 67, 100}, ev{at + 310, off0, 67, 0}})
                events.push_back(e);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const ev& a, const ev& b) { return a.tick < b.tick; });
    const converted c = convert_song(song(480, events), {0.25, 0.25}, false);
    std::vector<std::string> expected;
    for (std::uint32_t k = 0; k < places; ++k) {
        // Channel 0 comes first, with its plain notes in between by time, and all of channel 1
        // follows, as notes_of lists them.
        expected.push_back("0: " + std::to_string(480 * k) + " 1 160");
        if (k % 2) expected.push_back("0: " + std::to_string(480 * k + 300) + " 1 0");
    }
    for (std::uint32_t k = 0; k < places; ++k)
        expected.push_back("1: " + std::to_string(480 * k) + " 1 160");
    // Compares every note, 45000 of channel 0 and 30000 of channel 1, so a slip at any one place
    // fails the test.
    EXPECT_EQ(notes_of(c.doc), expected);
}

} // namespace
