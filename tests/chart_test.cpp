// The chart document and its bmson text: exact texts, character for character.
#include "chart/chart.hpp"
#include "expected.hpp"
#include "json/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

using json::value;

value read(std::string_view text) {
    return json::read_json(text, "job.json");
}

// --- the document ---

chart::document example_document() {
    chart::document doc = chart::start(read("{}"), {});
    json::set(doc.info, "resolution", json::make_integer(120));
    doc.bpm_events.push_back({150.0, 0});
    json::set(doc.info, "init_bpm", json::make_real(150.0));
    doc.lines = {480.0, 960.0};
    chart::stamp_version(doc);
    return doc;
}

TEST(ChartDocument, WorkedExample) {
    EXPECT_EQ(chart::document_text(example_document()), expected::worked_chart);
}

TEST(ChartDocument, EmptyListsAndSoundChannels) {
    chart::document doc = chart::start(
        read(R"({"title": "曲", "level": 3, "sub": {"b": 0.50, "a": 1e2}})"),
        std::vector<value>{json::make_string("a.wav"), read("7"), read(R"({"k": [1], "e": {}})")});
    doc.sound_channels[0].notes = {{240.0, 1, false}, {240.5, -3, true}};
    chart::stamp_version(doc);
    EXPECT_EQ(chart::document_text(doc), R"({
  "bpm_events": [],
  "info": {
    "level": 3,
    "sub": {
      "a": 100.0,
      "b": 0.5
    },
    "title": "曲"
  },
  "lines": [],
  "sound_channels": [
    {
      "name": "a.wav",
      "notes": [
        {
          "c": false,
          "l": 0,
          "x": 1,
          "y": 240.0
        },
        {
          "c": true,
          "l": 0,
          "x": -3,
          "y": 240.5
        }
      ]
    },
    {
      "name": 7,
      "notes": []
    },
    {
      "name": {
        "e": {},
        "k": [
          1
        ]
      },
      "notes": []
    }
  ],
  "version": "1.0.0"
})");
}

// Lengths are written where a list has one: the short form's and the plain records' alike.
TEST(ChartDocument, NotesWithLengths) {
    chart::document doc = chart::start(
        read("{}"), std::vector<value>{json::make_string("a"), json::make_string("b")});
    doc.sound_channels[0].notes = {{0.0, 1, false, 480}, {480.0, 2, true}};
    doc.sound_channels[1].notes = {{0.5, 3, false}};
    doc.sound_channels[1].notes.set_l(0, 7);
    chart::stamp_version(doc);
    EXPECT_EQ(chart::document_text(doc), R"({
  "bpm_events": [],
  "info": {},
  "lines": [],
  "sound_channels": [
    {
      "name": "a",
      "notes": [
        {
          "c": false,
          "l": 480,
          "x": 1,
          "y": 0.0
        },
        {
          "c": true,
          "l": 0,
          "x": 2,
          "y": 480.0
        }
      ]
    },
    {
      "name": "b",
      "notes": [
        {
          "c": false,
          "l": 7,
          "x": 3,
          "y": 0.5
        }
      ]
    }
  ],
  "version": "1.0.0"
})");
}

TEST(ChartDocument, CrLfAndPieces) {
    // The text comes in pieces through the sink; joined, it is the same text with the
    // host's line breaks.
    chart::document doc = example_document();
    std::string joined;
    text::sink out([&](std::string_view piece) { joined.append(piece); }, "\r\n");
    chart::write_document(out, doc);
    std::string lf = chart::document_text(doc);
    std::string crlf;
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(joined, crlf);
    EXPECT_NE(joined.back(), '\n');
}

// --- the notes ---

// What the list hands back, as "y x c" with y's sign and every digit kept.
std::vector<std::string> shown(const chart::note_list& notes) {
    std::vector<std::string> out;
    for (const chart::note& n : notes)
        out.push_back(json::format_real(n.y) + " " + std::to_string(n.x) + (n.c ? " c" : "") +
                      (n.l ? " l" + std::to_string(n.l) : ""));
    return out;
}

TEST(ChartNotes, EveryNoteComesBackAsItWent) {
    constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
    const double top = 9007199254740990.0; // the largest whole y held short
    struct row {
        std::vector<chart::note> notes;
        std::vector<std::string> expected;
        bool short_form; // held in 8 bytes a note
    };
    const row rows[] = {
        {{{0.0, 1, false}, {480.0, i64_min, true}, {top, i64_max, false}},
         {"0.0 1", "480.0 -9223372036854775808 c", "9007199254740990.0 9223372036854775807"},
         true},
        {{{240.0, 1, false}, {240.5, -3, true}}, {"240.0 1", "240.5 -3 c"}, false},
        {{{1.0, 0, true}, {-0.0, 0, false}}, {"1.0 0 c", "-0.0 0"}, false},
        {{{-480.0, 2, false}}, {"-480.0 2"}, false},
        {{{top + 2, 2, true}}, {"9007199254740992.0 2 c"}, false},
        {{{72057594037928.98, 5, false}, {3.0, 5, false}}, {"72057594037928.98 5", "3.0 5"}, false},
        // The same after a note of the lane held short.
        {{{0.0, 3, false}, {240.5, 3, true}}, {"0.0 3", "240.5 3 c"}, false},
        {{{0.0, 3, false}, {-480.0, 3, true}}, {"0.0 3", "-480.0 3 c"}, false},
        {{{0.0, 3, false}, {top + 2, 3, true}}, {"0.0 3", "9007199254740992.0 3 c"}, false},
        // Lengths, from the first note or from a later one, and kept when the list widens.
        {{{0.0, 1, false, 480}, {1.0, 1, true}, {2.0, 1, false, -1}},
         {"0.0 1 l480", "1.0 1 c", "2.0 1 l-1"},
         true},
        {{{0.0, 1, false}, {1.0, 1, true, 5}}, {"0.0 1", "1.0 1 c l5"}, true},
        {{{0.0, 1, false, 5}, {1.0, 1, true, 7}, {2.0, 2, false}},
         {"0.0 1 l5", "1.0 1 c l7", "2.0 2"},
         true},
        {{{0.0, 1, false, 9}, {0.5, 1, true}, {1.0, 2, false, 3}},
         {"0.0 1 l9", "0.5 1 c", "1.0 2 l3"},
         false},
        // Lengths around 2^32 and beyond, held beside the list.
        {{{0.0, 1, false, 4294967294}, {1.0, 1, true, 4294967295}, {2.0, 1, false, 4294967296}},
         {"0.0 1 l4294967294", "1.0 1 c l4294967295", "2.0 1 l4294967296"},
         true},
        {{{0.0, 1, false, i64_max}, {1.0, 1, true, 4294967293}, {2.0, 1, false, i64_min}},
         {"0.0 1 l9223372036854775807", "1.0 1 c l4294967293", "2.0 1 l-9223372036854775808"},
         true},
        {{{0.0, 1, false, 4294967295}, {0.5, 1, true, 4294967295}},
         {"0.0 1 l4294967295", "0.5 1 c l4294967295"},
         false},
    };
    for (const row& r : rows) {
        chart::note_list list;
        for (const chart::note& n : r.notes) list.push_back(n);
        EXPECT_EQ(shown(list), r.expected) << r.expected[0];
        EXPECT_EQ(list.size(), r.notes.size());
        EXPECT_EQ(!list.room().empty(), r.short_form) << r.expected[0];
        const bool lengths = std::any_of(r.notes.begin(), r.notes.end(),
                                         [](const chart::note& n) { return n.l != 0; });
        EXPECT_EQ(list.has_lengths(), lengths) << r.expected[0];
        // A length given afterwards, and taken back to 0.
        list.set_l(0, 11);
        EXPECT_EQ(list[0].l, 11);
        if (list.size() > 1) {
            EXPECT_EQ(list[list.size() - 1].l, r.notes.back().l);
        }
        list.set_l(0, 0);
        EXPECT_EQ(list[0].l, 0);
    }

    // 256 lanes are held short; the 257th turns the list into plain records, the notes before
    // it kept as they were.
    chart::note_list many;
    std::vector<std::string> expected;
    for (std::int64_t x = 0; x < 257; ++x) {
        many.push_back(chart::note{double(x * 10), x * 1000 - 7, x % 2 == 0});
        expected.push_back(json::format_real(double(x * 10)) + " " + std::to_string(x * 1000 - 7) +
                           (x % 2 == 0 ? " c" : ""));
        EXPECT_EQ(many.room().empty(), x == 256) << x;
    }
    EXPECT_EQ(shown(many), expected);
}

// Lengths handed over whole: those beyond 4 bytes beside the list, where their slots say so.
TEST(ChartNotes, LengthsHandedOver) {
    const std::int64_t big = std::int64_t(1) << 40;
    for (const double y : {1.0, 1.5}) { // held short, and as plain records
        chart::note_list list{{0.0, 1, false}, {y, 1, true}, {2.0, 2, false}, {3.0, 2, false}};
        chart::length_list lengths(4);
        lengths[0] = 5;
        lengths[1] = chart::far_slot;
        lengths[2] = 0;
        lengths[3] = chart::far_slot;
        // An entry for a slot that does not say so is passed over.
        list.set_lengths(lengths, {{1, big}, {2, 7}, {3, 4294967295}});
        std::vector<std::int64_t> got;
        for (const chart::note n : list) got.push_back(n.l);
        EXPECT_EQ(got, (std::vector<std::int64_t>{5, big, 0, 4294967295})) << y;
        EXPECT_TRUE(list.has_lengths());
        EXPECT_EQ(list[1].l, big);
    }
}

// A note's length set again, far and near in turn, and notes given theirs out of order.
TEST(ChartNotes, LengthsSetAgainAndOutOfOrder) {
    const std::int64_t big = std::int64_t(1) << 40;
    chart::note_list list{{0.0, 1, false}, {1.0, 1, false}, {2.0, 1, false}, {3.0, 1, false}};
    list.set_l(2, big);
    list.set_l(2, big + 1);
    list.set_l(0, big + 2);
    list.set_l(3, 7);
    list.set_l(1, -1);
    list.set_l(0, 0);
    list.set_l(3, big + 3);
    std::vector<std::int64_t> got;
    for (const chart::note n : list) got.push_back(n.l);
    EXPECT_EQ(got, (std::vector<std::int64_t>{0, -1, big + 1, big + 3}));
}

TEST(ChartDocument, ManyNotesFlushedInPieces) {
    chart::document doc = chart::start(read("{}"), std::vector<value>{json::make_string("a")});
    // Over a mebibyte of text, more than the sink holds at once.
    doc.sound_channels[0].notes.assign(20'000, chart::note{1.5, 2, true});
    chart::stamp_version(doc);
    std::string joined;
    std::size_t pieces = 0, largest = 0;
    text::sink out([&](std::string_view piece) {
        joined.append(piece);
        ++pieces;
        largest = std::max(largest, piece.size());
    });
    chart::write_document(out, doc);
    EXPECT_GT(pieces, 1u);
    // Handed on as it goes, not held whole: a piece is about the sink's flush size.
    EXPECT_LE(largest, text::sink::flush_size + 256);
    EXPECT_EQ(joined, chart::document_text(doc));

    // The same text handed on in pieces by write_pieces.
    std::string handed;
    pieces = 0;
    chart::write_pieces(doc, "\n", [&](std::string_view piece) {
        handed.append(piece);
        ++pieces;
    });
    EXPECT_GT(pieces, 1u);
    EXPECT_EQ(handed, joined);
}

} // namespace
