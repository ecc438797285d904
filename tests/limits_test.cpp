// Hostile input ends with a description or a correct chart: never a stack overflow, a hang,
// memory sized by a length field, or a path cut short at a NUL character.
#include "../convert/convert.hpp"
#include "../job/job.hpp"
#include "../json/json.hpp"
#include "../midi/midi.hpp"
#include "../smf2bmson/run.hpp"
#include "../sys/sys.hpp"
#include "expected.hpp"
#include "smf_bytes.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

using expected::failure_of;

std::string read_failure(const std::string& text) {
    return failure_of([&] { json::read_json(text, "job.json"); });
}

// The chart of a MIDI file with no sound channels.
chart::document walk(const smf::bytes& bytes) {
    midi::file f = midi::parse(bytes, "t.mid");
    text::sink discard([](std::string_view) {});
    return convert::to_chart(f, {}, json::make_object({}), {}, discard);
}

TEST(Limits, NestingThousandsDeepIsRefused) {
    const std::string too_deep = "job.json の入れ子が深すぎます（512段まで）";
    EXPECT_EQ(read_failure(std::string(100000, '[')), too_deep);
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"info\": ";
    EXPECT_EQ(read_failure(objects), too_deep);
    std::string deepest = std::string(json::max_depth, '[') + std::string(json::max_depth, ']');
    json::value v = json::read_json(deepest, "job.json");
    EXPECT_EQ(json::read_json(json::value_text(v), "text"), v);
    EXPECT_EQ(read_failure("[" + deepest + "]"), too_deep);
}

TEST(Limits, TrackCountBeyondTheFileIsRefused) {
    smf::bytes bytes =
        smf::cat({smf::header(1, 65535, 96), smf::chunk("MTrk", smf::end_of_track())});
    EXPECT_EQ(failure_of([&] { midi::parse(bytes, "t.mid"); }),
              "MIDIファイル t.mid を読めません: トラックが足りません（ヘッダーでは 65535 "
              "個、見つかったのは 1 個）（オフセット 26）");
}

TEST(Limits, ThousandsOfTracksMerge) {
    // Track i ends at tick i: the song ends at 4999, the last line at the bar after it.
    const int count = 5000;
    smf::bytes bytes = smf::header(1, count, 96);
    for (int i = 0; i < count; ++i) {
        smf::bytes c = smf::chunk("MTrk", smf::end_of_track(std::uint32_t(i)));
        bytes.insert(bytes.end(), c.begin(), c.end());
    }
    chart::document doc = walk(bytes);
    ASSERT_EQ(doc.lines.size(), 14u);
    EXPECT_EQ(doc.lines.back(), 14 * 384.0);
}

TEST(Limits, HugeDeltaTimes) {
    // The largest delta a file can hold, four times: a long song of few bars is a chart.
    smf::bytes track;
    for (int i = 0; i < 4; ++i) track = smf::cat({track, smf::set_tempo(0x0FFFFFFF, 500000)});
    chart::document doc = walk(smf::file(0x7FFF, {smf::cat({track, smf::end_of_track()})}));
    ASSERT_EQ(doc.bpm_events.size(), 4u);
    EXPECT_EQ(doc.bpm_events.back().y, 4 * std::int64_t(0x0FFFFFFF));
    ASSERT_EQ(doc.lines.size(), 8193u); // ceil(4 * 0x0FFFFFFF / (4 * 0x7FFF))
    EXPECT_EQ(doc.lines.back(), 8193.0 * 4 * 0x7FFF);

    // At one tick per quarter the same file asks for more bar lines than any song has: it
    // fails before a single line is made.
    smf::bytes tiny = smf::file(1, {smf::cat({track, smf::end_of_track()})});
    EXPECT_EQ(failure_of([&] { walk(tiny); }),
              "小節線が " + std::to_string(convert::max_lines) +
                  " 本を超えます（拍子 4/4、分解能 1、位置 268435455 まで）");
}

TEST(Limits, InputFilesAreReadWithinBounds) {
    temp_folder f{"smf2bmson_limits_"};
#ifndef _WIN32
    // A pipe that nobody writes to reads as empty at once, instead of waiting for ever.
    const std::string pipe = (f.dir / "pipe.mid").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(sys::read_file(pipe, "MIDIファイル").empty());
#endif
    // A file of exactly the read limit is read whole, one byte more is refused before a byte
    // of it is read (the files are sparse).
    const std::string exact = (f.dir / "exact.mid").string(), over = (f.dir / "over.mid").string();
    std::ofstream(exact, std::ios::binary).seekp(std::streamoff(sys::max_read) - 1).put('\1');
    std::ofstream(over, std::ios::binary).seekp(std::streamoff(sys::max_read)).put('\1');
    const sys::bytes bytes = sys::read_file(exact, "MIDIファイル");
    ASSERT_EQ(bytes.size(), sys::max_read);
    EXPECT_EQ(bytes.back(), 1);
    EXPECT_EQ(failure_of([&] { sys::read_file(over, "MIDIファイル"); }),
              "MIDIファイル " + over + " を読めません: ファイルが大きすぎます");
    // A file larger than any song is refused before a byte of it is read (the file is sparse).
    const std::string huge = (f.dir / "huge.mid").string();
    // One byte written 1 GiB in: mingw-w64's resize_file refuses sizes it deems beyond the
    // disk's free space.
    std::ofstream(huge, std::ios::binary).seekp(std::streamoff(1) << 30).put('\0');
    EXPECT_EQ(failure_of([&] { sys::read_file(huge, "MIDIファイル"); }),
              "MIDIファイル " + huge + " を読めません: ファイルが大きすぎます");
}

TEST(Limits, PathWithNulIsRefusedNotCutShort) {
    temp_folder f{"smf2bmson_limits_"};
    // Forward slashes, so that the paths go into the job's JSON strings unescaped.
    const std::string song = (f.dir / "song.mid").generic_string();
    std::ofstream(song, std::ios::binary) << smf::text(smf::file(96, {smf::end_of_track(96)}));
    struct row {
        std::string midi, bmson, description;
    };
    const std::string out = (f.dir / "out.bmson").generic_string();
    const row rows[] = {
        {song + "\\u0000.txt", out, "MIDIファイル のパスにNUL文字が含まれています"},
        {song, out + "\\u0000.txt", "出力ファイル のパスにNUL文字が含まれています"},
    };
    for (const row& r : rows) {
        const std::string job = (f.dir / "job.json").generic_string();
        std::ofstream(job) << "{\"midi_file\": \"" << r.midi << "\", \"bmson_file\": \"" << r.bmson
                           << "\", \"keys_count\": [], \"keys_offset_in\": [], "
                              "\"keys_offset_out\": [], \"bgm_flag\": [], \"wav_files\": [], "
                              "\"info\": {}}";
        std::string printed;
        sys::console con{[&](std::string_view s) { printed += s; }, [] { return true; }, "\n"};
        EXPECT_EQ(smf2bmson::run({"smf2bmson", job}, con), 0);
        EXPECT_EQ(printed, r.description + "\n" + std::string(sys::prompt) + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
