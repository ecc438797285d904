// Silent chord notes: which note of a channel's pulse keeps the sound, what moves to the silent
// channel, and the origins that follow the notes. Notes are written "x@y" with "+" for c true.
#include "chart/chart.hpp"
#include "convert/convert.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits at '@' and drops the trailing '+' from the second number: for "2@240+", at is 1 and the
// length is 6 - 1 - 1 - 1 = 3, which gives "240". The '+' must be the last character to count.
chart::note note_of(const std::string& s) {
    const std::size_t at = s.find('@');
    const bool c = s.back() == '+';
    return {std::stod(s.substr(at + 1, s.size() - at - 1 - c)), std::stoll(s.substr(0, at)), c};
}

std::string text_of(const chart::note& n) {
    std::ostringstream out;
    // Default stream formatting prints a whole floating-point number without decimals, so "2@240+"
    // comes back unchanged. From seven digits on it would switch to an exponent, so fixtures need
    // small pulses.
    out << n.x << '@' << n.y << (n.c ? "+" : "");
    return out.str();
}

using channels = std::vector<std::vector<std::string>>;

chart::document doc_of(const channels& in) {
    std::vector<json::value> names;
    for (std::size_t i = 0; i < in.size(); ++i)
        names.push_back(json::make_string(std::to_string(i) + ".wav"));
    chart::document doc = chart::start(json::make_object({}), names);
    // Relies on one sound channel per name, in the order of the names. Notes go in exactly as
    // listed, so a case decides which of several notes on a pulse comes first.
    for (std::size_t i = 0; i < in.size(); ++i)
        for (const std::string& n : in[i]) doc.sound_channels[i].notes.push_back(note_of(n));
    return doc;
}

// Each channel's notes, the silent one's name marked "":
std::vector<std::string> shown(const chart::document& doc) {
    std::vector<std::string> out;
    for (const chart::sound_channel& ch : doc.sound_channels) {
        std::string line(ch.name.str());
        if (line.empty()) line = "\"\"";
        line.push_back(':');
        // Each note brings its own leading space, so a channel without notes ends at the colon, as
        // in "0.wav:".
        for (const chart::note& n : ch.notes) line.append(" ").append(text_of(n));
        out.push_back(line);
    }
    return out;
}

// `in` has one inner list per channel; `out` has one line per sound channel, with a line for the
// silent one only when a note has moved.
struct silence_case {
    const char* name;
    channels in;
    std::vector<std::string> out;
};

TEST(SilenceChordNotes, OneNotePerChannelAndPulse) {
    const std::vector<silence_case> cases = {
        {"one note a pulse, nothing moves",
         {{"1@0", "2@240+", "0@480+"}},
         {"0.wav: 1@0 2@240+ 0@480+"}},
        {"the first lane note stays, the background note before it moves",
         {{"1@0", "0@240+", "3@240+", "2@240+", "1@480+"}},
         {"0.wav: 1@0 3@240+ 1@480+", "\"\": 0@240+ 2@240+"}},
        {"background notes only: the first stays",
         {{"0@0", "0@240+", "0@240"}},
         {"0.wav: 0@0 0@240", "\"\": 0@240"}},
        {"a c false among them gives the kept note c false; the moved keep their own",
         {{"1@0", "2@240+", "3@240", "4@240+"}},
         {"0.wav: 1@0 2@240", "\"\": 3@240 4@240+"}},
        {"the silent channel by pulse, then by channel",
         {{"1@0", "1@480+", "2@480+"}, {"5@0", "6@0", "7@960+"}},
         {"0.wav: 1@0 1@480+", "1.wav: 5@0 7@960+", "\"\": 6@0 2@480+"}},
        {"channels without notes stay",
         {{}, {"1@0", "1@0+"}},
         {"0.wav:", "1.wav: 1@0", "\"\": 1@0+"}},
    };
    for (const silence_case& k : cases) {
        chart::document doc = doc_of(k.in);
        // The null pointer leaves out the origins, so these cases check the chart alone.
        convert::silence_chord_notes(doc, nullptr);
        EXPECT_EQ(shown(doc), k.out) << k.name;
    }
}

// The origins of each channel follow its notes, the moved ones into a list of their own that
// the silent channel's notes take.
TEST(SilenceChordNotes, OriginsFollowTheNotes) {
    chart::document doc = doc_of({{"1@0", "0@240+", "3@240+", "2@480+"}, {"4@0", "4@0"}});
    convert::origin_lists o(16);
    // The note number is 60 plus the index, so the expected lists show which note each origin came
    // from: 0:61 is the second note of channel 0.
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < doc.sound_channels[ch].notes.size(); ++i)
            o[ch].push_back({std::int64_t(doc.sound_channels[ch].notes[i].y), 0, std::uint8_t(ch),
                             std::uint8_t(60 + i), 100});
    o[12].push_back({5, 0, 12, 1, 1}); // a channel without a sound channel keeps its list
    convert::silence_chord_notes(doc, &o);
    // These stop the test on a wrong count, because the checks below index by these sizes.
    ASSERT_EQ(doc.sound_channels.size(), 3u);
    // The moved origins are appended as list 16, although the silent channel is sound channel 2.
    // o[2] was left empty, so channel_origins has to find the appended list for that channel.
    ASSERT_EQ(o.size(), 17u);
    auto notes_of = [&](std::size_t ch) {
        std::vector<std::string> out;
        for (const convert::origin& from : convert::channel_origins(o, ch, 3))
            out.push_back(std::to_string(from.channel) + ":" + std::to_string(from.note) + "@" +
                          std::to_string(from.tick));
        return out;
    };
    // At pulse 240 the lane note 62 stays and the background note 61 before it moves.
    EXPECT_EQ(notes_of(0), (std::vector<std::string>{"0:60@0", "0:62@240", "0:63@480"}));
    EXPECT_EQ(notes_of(1), (std::vector<std::string>{"1:60@0"}));
    // Pulse order comes before channel order here: channel 1's note at 0 precedes channel 0's at
    // 240.
    EXPECT_EQ(notes_of(2), (std::vector<std::string>{"1:61@0", "0:61@240"}));
    EXPECT_EQ(o[12].size(), 1u);
    // Origins pair with notes by index, so both lists need the same length.
    for (std::size_t ch = 0; ch < 3; ++ch)
        EXPECT_EQ(notes_of(ch).size(), doc.sound_channels[ch].notes.size());
}

} // namespace
