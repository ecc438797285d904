// The Standard MIDI File reader's check of a file and its events, on fixtures written as
// annotated bytes.
#include "expected.hpp"
#include "midi/midi.hpp"
#include "midi_show.hpp"
#include "smf_bytes.hpp"
#include "sys/sys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

using midi_show::parse;
using midi_show::show;
using midi_show::stream_of;
using smf::bytes;
using smf::cat;
using smf::chunk;
using smf::vlq;

std::string parse_failure(const bytes& b) {
    return expected::failure_of([&] { parse(b); });
}

// A format 0 file at 96 ticks per quarter note whose one track holds these bytes; the
// track's data begins at offset 22 (14 bytes of header chunk, 8 of track chunk header).
bytes one_track(const bytes& events) {
    return smf::file(96, {events});
}

const std::string prefix = "MIDIファイル song.mid を読めません: ";

// --- header and chunks ---

TEST(MidiHeader, FormatsAndResolution) {
    bytes track = smf::end_of_track();
    midi::file f0 = parse(smf::file(480, {track}));
    EXPECT_EQ(f0.format, 0);
    EXPECT_EQ(f0.timebase, 480);
    midi::file f1 = parse(smf::file(0x7FFF, {track, track, track}));
    EXPECT_EQ(f1.format, 1);
    EXPECT_EQ(f1.timebase, 32767);
    EXPECT_EQ(f1.tracks.size(), 3u);
}

TEST(MidiHeader, LongerHeaderSkipped) {
    bytes b = cat({
        {'M', 'T', 'h', 'd', 0, 0, 0, 9}, // header of 9 bytes
        {0, 1, 0, 1, 0, 120},             // format 1, 1 track, 120 ticks per quarter
        {0xAA, 0xBB, 0xCC},               // 3 bytes of a later version, skipped
        chunk("MTrk", cat({smf::note_on(10, 0, 60, 64), smf::end_of_track(5)})),
    });
    midi::file f = parse(b);
    EXPECT_EQ(f.timebase, 120);
    EXPECT_EQ(stream_of(b), (std::vector<std::string>{"10 t0 on 0 60 64", "15 t0 end"}));
}

TEST(MidiHeader, UnknownChunksSkipped) {
    bytes b = cat({
        smf::header(1, 2, 96),
        chunk("XFIH", {0x90, 0x3C, 0x40, 0xFF}), // unknown type: skipped, not read as a track
        chunk("MTrk", cat({smf::note_on(0, 1, 61, 100), smf::end_of_track()})),
        chunk("MTrk", {}),     // a track chunk may be empty
        chunk("MTrk", {0xF8}), // past the header's track count: never read
    });
    EXPECT_EQ(stream_of(b), (std::vector<std::string>{"0 t0 on 1 61 100", "0 t0 end"}));
    EXPECT_EQ(parse(b).tracks.size(), 2u);
}

TEST(MidiHeader, NoTracks) {
    midi::file f = parse(smf::header(1, 0, 96));
    EXPECT_EQ(f.end_tick, 0);
    EXPECT_TRUE(midi::merged(f).empty());
}

TEST(MidiHeader, Failures) {
    const bytes eot = smf::end_of_track();
    const std::pair<bytes, std::string> cases[] = {
        {{}, "Standard MIDI File ではありません（先頭が MThd ではありません）（オフセット 0）"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96},
         "Standard MIDI File ではありません（先頭が MThd ではありません）（オフセット 0）"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0},
         "ヘッダーチャンクが6バイトより短いです（オフセット 4）"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1},
         "ヘッダーチャンクが途中で切れています（オフセット 8）"},
        {cat({smf::header(2, 1, 96), chunk("MTrk", eot)}),
         "フォーマット2には対応していません（オフセット 8）"},
        {cat({smf::header(3, 1, 96), chunk("MTrk", eot)}),
         "フォーマット 3 は不明です（オフセット 8）"},
        {cat({smf::header(1, 1, 0xE728), chunk("MTrk", eot)}), // -25 frames, 40 per frame
         "SMPTEタイムコードの分解能には対応していません（オフセット 12）"},
        {cat({smf::header(1, 2, 96), chunk("MTrk", eot)}),
         "トラックが足りません（ヘッダーでは 2 個、見つかったのは 1 個）（オフセット 26）"},
        {cat({smf::header(0, 1, 96), {'M', 'T', 'r'}}),
         "トラックが足りません（ヘッダーでは 1 個、見つかったのは 0 個）（オフセット 14）"},
        {cat({smf::header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0}}),
         "トラックが足りません（ヘッダーでは 1 個、見つかったのは 0 個）（オフセット 14）"},
        {cat({smf::header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 10}, eot}),
         "チャンクが途中で切れています（オフセット 14）"},
        {cat({smf::header(0, 1, 96), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF}, eot}),
         "チャンクが途中で切れています（オフセット 14）"},
        {cat({smf::header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 5}, eot}), // one byte past
         "チャンクが途中で切れています（オフセット 14）"},
    };
    for (const auto& [b, text] : cases) EXPECT_EQ(parse_failure(b), prefix + text) << text;
}

// --- events ---

TEST(MidiEvents, RunningStatus) {
    bytes b = one_track({
        0x00, 0x90, 60,   64,        // Note On, sets running status 90
        0x10, 62,   0,               // running status: Note On, velocity 0 kept as a Note On
        0x00, 0xFF, 0x01, 1,    'x', // a text event does not clear running status
        0x10, 64,   1,               // still Note On
        0x00, 0xC3, 5,               // Program Change: one data byte, sets running status C3
        0x00, 6,                     // running Program Change
        0x00, 0x83, 64,   40,        // Note Off, with its channel, note and velocity
        0x00, 65,   0,               // running Note Off
        0x00, 0xB0, 7,    100,       // Control Change
        0x00, 0xE1, 0,    64,        // Pitch Bend
        0x00, 0xD2, 9,               // Channel Pressure: one data byte
        0x00, 0xA0, 60,   10,        // Key Pressure
        0x00, 0x9F, 127,  127,       // Note On, channel 15
        0x00, 0xFF, 0x2F, 0x00,      // End of Track
    });
    EXPECT_EQ(stream_of(b),
              (std::vector<std::string>{"0 t0 on 0 60 64", "16 t0 on 0 62 0", "16 t0 meta",
                                        "32 t0 on 0 64 1", "32 t0 channel", "32 t0 channel",
                                        "32 t0 off 3 64 40", "32 t0 off 3 65 0", "32 t0 channel",
                                        "32 t0 channel", "32 t0 channel", "32 t0 channel",
                                        "32 t0 on 15 127 127", "32 t0 end"}));
    midi::file f = parse(b);
    EXPECT_EQ(f.note_ons[0], 3u);
    EXPECT_EQ(f.note_ons[15], 1u);
    EXPECT_EQ(f.note_ons[3], 0u);
}

// Events near a track's end, with less room than the longest channel message, are read apart
// from the bulk: a Note Off keeps its channel, note and velocity there too.
TEST(MidiEvents, NoteOffAtTheTracksEnd) {
    EXPECT_EQ(stream_of(one_track({0x00, 0x81, 60, 5})),
              (std::vector<std::string>{"0 t0 off 1 60 5"}));
    EXPECT_EQ(stream_of(one_track({0x00, 0x91, 60, 0})),
              (std::vector<std::string>{"0 t0 on 1 60 0"}));
}

TEST(MidiEvents, SysexClearsRunningStatus) {
    bytes f0 = one_track({
        0x00, 0x90, 60, 64,           // offsets 22..25
        0x00, 0xF0, 0x03, 1, 2, 0xF7, // 26..31: F0 sysex of 3 bytes
        0x00, 0xF7, 0x02, 0xF0, 0x00, // 32..36: F7 escape of 2 bytes (any content)
        0x00, 62, 64,                 // 37..39: a data byte without running status
    });
    EXPECT_EQ(parse_failure(f0),
              prefix + "ランニングステータスのないデータバイトがあります（オフセット 38）");
    bytes ok = one_track({0x00, 0xF0, 0x01, 0xF7, 0x05, 0xF7, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(stream_of(ok), (std::vector<std::string>{"0 t0 sysex", "5 t0 sysex", "5 t0 end"}));
}

TEST(MidiEvents, MetaKinds) {
    bytes b = one_track(cat({
        {0x00, 0xFF, 0x00, 0x02, 0, 1},                   // Sequence Number
        {0x00, 0xFF, 0x01, 0x00},                         // Text, empty
        {0x00, 0xFF, 0x02, 0x01, 'c'},                    // Copyright
        {0x00, 0xFF, 0x03, 0x04, 'n', 'a', 'm', 'e'},     // Track Name
        {0x00, 0xFF, 0x04, 0x01, 'i'},                    // Instrument Name
        {0x00, 0xFF, 0x05, 0x01, 'l'},                    // Lyric
        {0x00, 0xFF, 0x06, 0x01, 'm'},                    // Marker
        {0x00, 0xFF, 0x07, 0x01, 'q'},                    // Cue Point
        {0x00, 0xFF, 0x20, 0x01, 0x00},                   // Channel Prefix
        {0x00, 0xFF, 0x21, 0x01, 0x00},                   // Port
        {0x00, 0xFF, 0x54, 0x05, 0x60, 0, 0, 0, 0},       // SMPTE Offset
        {0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01},             // Key Signature
        {0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41},       // Sequencer Specific
        {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},       // Set Tempo 500000
        {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF},       // Set Tempo 16777215
        {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}, // Time Signature 6/8
        {0x00, 0xFF, 0x58, 0x04, 0x00, 0xFF, 0x18, 0x08}, // 0/2^255: read as it is
        {0x00, 0xFF, 0x60, 0x81, 0x00},                   // unknown type, length 128 as a VLQ
        bytes(128, 0x90),                                 //   its data, never read as events
        {0x00, 0xFF, 0x2F, 0x00},                         // End of Track
    }));
    std::vector<std::string> expected(13, "0 t0 meta");
    expected.insert(expected.end(), {"0 t0 tempo 500000", "0 t0 tempo 16777215", "0 t0 sig 6/2^3",
                                     "0 t0 sig 0/2^255", "0 t0 meta", "0 t0 end"});
    EXPECT_EQ(stream_of(b), expected);
}

TEST(MidiEvents, EndOfTrackEndsTheTrack) {
    bytes b = one_track({
        0x60, 0x90, 60, 64,           // tick 96
        0x83, 0x60, 0xFF, 0x2F, 0x00, // tick 96 + 480: End of Track
        0x00, 0x90, 61, 64,           // after End of Track: ignored
        0xF8, 0x01,                   // even bytes that are no event at all
    });
    EXPECT_EQ(stream_of(b), (std::vector<std::string>{"96 t0 on 0 60 64", "576 t0 end"}));
    midi::file f = parse(b);
    EXPECT_EQ(f.end_tick, 576);
    EXPECT_EQ(f.note_ons[0], 1u);
}

TEST(MidiEvents, TrackWithoutEndOfTrack) {
    bytes b = one_track(smf::note_on(200, 2, 60, 1));
    EXPECT_EQ(stream_of(b), (std::vector<std::string>{"200 t0 on 2 60 1"}));
    EXPECT_EQ(parse(b).end_tick, 200);
}

TEST(MidiEvents, EndTickIsTheLatestOfAnyTrack) {
    bytes b = smf::file(96, {
                                cat({smf::note_on(300, 0, 60, 64), smf::end_of_track(0)}),
                                cat({smf::set_tempo(0, 500000), smf::end_of_track(500)}),
                                cat({smf::note_on(100, 1, 60, 64), smf::end_of_track(0)}),
                            });
    midi::file f = parse(b);
    EXPECT_EQ(f.end_tick, 500);
    EXPECT_EQ(show(midi::merged(f).back()), "500 t1 end");
}

TEST(MidiEvents, LongestDeltaTime) {
    bytes b = one_track(cat({smf::note_on(0x0FFFFFFF, 0, 60, 64), smf::end_of_track(0x0FFFFFFF)}));
    EXPECT_EQ(vlq(0x0FFFFFFF), (bytes{0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(stream_of(b),
              (std::vector<std::string>{"268435455 t0 on 0 60 64", "536870910 t0 end"}));
}

TEST(MidiEvents, Offsets) {
    bytes b = one_track({0x00, 0x90, 60, 64, 0x81, 0x00, 62, 64, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<midi::event> events = midi::merged(parse(b));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].offset, 23u);
    EXPECT_EQ(events[1].offset, 28u); // where the running-status data begins
    EXPECT_EQ(events[2].offset, 31u);
}

TEST(MidiEvents, Failures) {
    // The track's data begins at offset 22.
    const std::pair<bytes, std::string> cases[] = {
        {{0x00, 60, 64}, "ランニングステータスのないデータバイトがあります（オフセット 23）"},
        {{0x80, 0x80, 0x80, 0x80, 0x00},
         "デルタタイムの可変長数値が4バイトを超えています（オフセット 25）"},
        {{0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00},
         "メタイベントの可変長数値が4バイトを超えています（オフセット 28）"},
        {{0x80}, "デルタタイムの途中でトラックが終わっています（オフセット 23）"},
        {{0x80, 0x80, 0x80}, "デルタタイムの途中でトラックが終わっています（オフセット 25）"},
        {{0x00}, "イベントの途中でトラックが終わっています（オフセット 23）"},
        {{0x00, 0x90, 60}, "チャンネルメッセージの途中でトラックが終わっています（オフセット 25）"},
        {{0x00, 0xC0}, "チャンネルメッセージの途中でトラックが終わっています（オフセット 24）"},
        {{0x80, 0x80, 0x80, 0x00, 0x90, 60},
         "チャンネルメッセージの途中でトラックが終わっています（オフセット 28）"},
        {{0x00, 0x90, 60, 0x90, 0x00},
         "チャンネルメッセージのデータバイトが 0x80 以上です（オフセット 25）"},
        {{0x00, 0xFF}, "メタイベントの途中でトラックが終わっています（オフセット 24）"},
        {{0x00, 0xFF, 0x01, 0x05, 'a'},
         "メタイベントがトラックの終わりを越えています（オフセット 23）"},
        {{0x00, 0xF0, 0x05, 0x01},
         "システムエクスクルーシブがトラックの終わりを越えています（オフセット 23）"},
        {{0x00, 0xFF, 0x01, 0x02, 'a'}, // one byte past the track's end
         "メタイベントがトラックの終わりを越えています（オフセット 23）"},
        {{0x00, 0xF0, 0x02, 0x01},
         "システムエクスクルーシブがトラックの終わりを越えています（オフセット 23）"},
        {{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1},
         "テンポ設定の長さが3バイトではありません（オフセット 23）"},
        {{0x00, 0xFF, 0x51, 0x04, 0, 0x07, 0xA1, 0x20},
         "テンポ設定の長さが3バイトではありません（オフセット 23）"},
        {{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}, "テンポ設定の値が0です（オフセット 23）"},
        {{0x00, 0xFF, 0x58, 0x03, 4, 2, 24},
         "拍子記号の長さが4バイトではありません（オフセット 23）"},
        {{0x00, 0xFF, 0x58, 0x05, 4, 2, 24, 8, 0},
         "拍子記号の長さが4バイトではありません（オフセット 23）"},
        {{0x00, 0xF8}, "ファイルに置けないステータスバイト 0xF8 があります（オフセット 23）"},
        {{0x00, 0xF1, 0x00}, "ファイルに置けないステータスバイト 0xF1 があります（オフセット 23）"},
        {{0x00, 0xFE}, "ファイルに置けないステータスバイト 0xFE があります（オフセット 23）"},
        {{0x00, 0x90, 60, 64, 0x00, 0xF6},
         "ファイルに置けないステータスバイト 0xF6 があります（オフセット 27）"},
        // The same faults with more of the track after them, where the reader takes a whole
        // channel message at once.
        {{0x00, 60, 64, 0x00, 0xFF, 0x2F, 0x00},
         "ランニングステータスのないデータバイトがあります（オフセット 23）"},
        {{0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 64},
         "デルタタイムの可変長数値が4バイトを超えています（オフセット 25）"},
        {{0x00, 0x90, 60, 0x90, 0x00, 0xFF, 0x2F, 0x00},
         "チャンネルメッセージのデータバイトが 0x80 以上です（オフセット 25）"},
        {{0x00, 0x90, 0x80, 64, 0x00, 0xFF, 0x2F, 0x00},
         "チャンネルメッセージのデータバイトが 0x80 以上です（オフセット 24）"},
        {{0x00, 0xC0, 0x80, 0x00, 0xFF, 0x2F, 0x00},
         "チャンネルメッセージのデータバイトが 0x80 以上です（オフセット 24）"},
        {{0x00, 0xF1, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         "ファイルに置けないステータスバイト 0xF1 があります（オフセット 23）"},
    };
    // An unknown chunk follows the track: no read may go on past the track's end into it.
    const bytes next = chunk("XFIH", {0x7F});
    for (const auto& [events, text] : cases)
        EXPECT_EQ(parse_failure(cat({one_track(events), next})), prefix + text) << text;
}

TEST(MidiEvents, FailureInALaterTrack) {
    // The whole file is checked at once, also past the events of the first track.
    bytes b = smf::file(96, {
                                cat({smf::note_on(0, 0, 60, 64), smf::end_of_track(0)}), // 22..29
                                {0x00, 0xFF, 0x51, 0x03, 0, 0, 0},                       // 38..
                            });
    EXPECT_EQ(parse_failure(b), prefix + "テンポ設定の値が0です（オフセット 39）");
    // Running status does not carry over from one track to the next.
    bytes c =
        smf::file(96, {cat({smf::note_on(0, 0, 60, 64), smf::end_of_track(0)}), {0x00, 62, 64}});
    EXPECT_EQ(parse_failure(c),
              prefix + "ランニングステータスのないデータバイトがあります（オフセット 39）");
}

TEST(MidiEvents, LargeFileCheckedInParts) {
    // Four tracks of 400 KB: a file this large is checked in parts at once, and must give
    // the same counts, and the same failure, as one check in file order.
    const std::size_t notes = 100'000;
    auto track = [&](std::uint8_t channel, const bytes& tail) {
        bytes t;
        for (std::size_t i = 0; i < notes; ++i) {
            bytes n = smf::note_on(i % 3, channel, 60, 64);
            t.insert(t.end(), n.begin(), n.end());
        }
        t.insert(t.end(), tail.begin(), tail.end());
        return t;
    };
    const bytes end = smf::end_of_track(0), bad = {0x00, 0xF8};

    midi::file f =
        parse(smf::file(96, {track(0, end), track(1, end), track(1, end), track(5, end)}));
    EXPECT_EQ(f.note_ons[0], notes);
    EXPECT_EQ(f.note_ons[1], 2 * notes);
    EXPECT_EQ(f.note_ons[5], notes);
    EXPECT_EQ(f.end_tick, std::int64_t(notes / 3 * 3)); // deltas 0, 1, 2 over and over

    // Which of the four tracks are broken, and the one whose failure is reported.
    const std::pair<std::array<bool, 4>, std::size_t> cases[] = {
        {{true, false, false, true}, 0}, // one in each part
        {{false, false, true, true}, 2}, // only in the second part
        {{false, true, true, false}, 1},
        {{false, false, false, true}, 3},
    };
    for (const auto& [broken, first] : cases) {
        bytes b = smf::header(1, 4, 96);
        std::size_t at = 0;
        for (std::size_t t = 0; t < 4; ++t) {
            bytes c = chunk("MTrk", track(0, broken[t] ? bad : end));
            if (t == first) at = b.size() + 8 + notes * 4 + 1;
            b.insert(b.end(), c.begin(), c.end());
        }
        EXPECT_EQ(parse_failure(b),
                  prefix + "ファイルに置けないステータスバイト 0xF8 があります（オフセット " +
                      std::to_string(at) + "）")
            << first;
    }
}

} // namespace
