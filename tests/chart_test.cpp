// The chart document and its bmson text: exact texts, character for character.
#include "chart/chart.hpp"
#include "expected.hpp"
#include "json/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(ChartDocument, CrLfAndPieces) {
    // The text comes in pieces through the sink; joined, it is the same text with the
    // host's line breaks.
    chart::document doc = example_document();
    std::string joined;
    json::sink out([&](std::string_view piece) { joined.append(piece); }, "\r\n");
    chart::write_document(out, doc);
    std::string lf = chart::document_text(doc);
    std::string crlf;
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(joined, crlf);
    EXPECT_NE(joined.back(), '\n');
}

TEST(ChartDocument, ManyNotesFlushedInPieces) {
    chart::document doc = chart::start(read("{}"), std::vector<value>{json::make_string("a")});
    // Over a mebibyte of text, more than the sink holds at once.
    doc.sound_channels[0].notes.assign(20'000, chart::note{1.5, 2, true});
    chart::stamp_version(doc);
    std::string joined;
    std::size_t pieces = 0, largest = 0;
    json::sink out([&](std::string_view piece) {
        joined.append(piece);
        ++pieces;
        largest = std::max(largest, piece.size());
    });
    chart::write_document(out, doc);
    EXPECT_GT(pieces, 1u);
    // Handed on as it goes, not held whole: a piece is about the sink's flush size.
    EXPECT_LE(largest, json::sink::flush_size + 256);
    EXPECT_EQ(joined, chart::document_text(doc));

    // The same text rendered ahead of the one who takes it, in pieces of its own.
    std::string ahead;
    pieces = 0;
    chart::write_pieces(doc, "\n", [&](std::string_view piece) {
        ahead.append(piece);
        ++pieces;
    });
    EXPECT_GT(pieces, 4u);
    EXPECT_EQ(ahead, joined);
}

} // namespace
