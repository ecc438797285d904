// Files on Windows: UTF-8 paths reach the wide functions intact, the chart file is replaced in
// one step, and on any failure the previous file stays as it was and nothing else is left in
// its folder.
#include "../json/json.hpp"
#include "../smf2bmson/run.hpp"
#include "../sys/sys.hpp"
#include "expected.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string utf8(const fs::path& p) {
    std::u8string s = p.u8string();
    return {s.begin(), s.end()};
}

struct folder {
    temp_folder tmp{"smf2bmson_out_"};
    const fs::path& dir = tmp.dir;
    // A read-only file would keep the folder from being removed.
    ~folder() { ::SetFileAttributesW((dir / "read-only.bmson").c_str(), FILE_ATTRIBUTE_NORMAL); }
    // The UTF-8 path of `name` (itself UTF-8) in the folder.
    std::string at(std::u8string_view name) const { return utf8(dir / name); }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(utf8(e.path().filename()));
        return out;
    }
};

// Written and read through the wide path, independently of the code under test.
void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A render that hands the text over in two pieces.
auto text_of(const std::string& text) {
    return [text](const std::function<void(std::string_view)>& emit) {
        std::string_view v(text);
        emit(v.substr(0, v.size() / 2));
        emit(v.substr(v.size() / 2));
    };
}

// The description of the failure that replacing the file at `path` raises.
std::string replace_failure(const std::string& path) {
    return expected::failure_of([&] { sys::replace_file(path, text_of("new")); });
}

const std::u8string chart = u8"譜面.bmson";

TEST(ReplaceFile, ReplacesAFileWithAJapaneseNameCompletely) {
    folder f;
    put(f.dir / chart, std::string(5000, 'o'));
    sys::replace_file(f.at(chart), text_of("{\r\n  \"new\": 1\r\n}"));
    EXPECT_EQ(get(f.dir / chart), "{\r\n  \"new\": 1\r\n}");
    EXPECT_EQ(f.names(), std::set<std::string>{utf8(chart)});
}

TEST(ReplaceFile, CreatesANewFileInAJapaneseFolder) {
    folder f;
    fs::create_directory(f.dir / u8"出力");
    sys::replace_file(f.at(u8"出力/新しい.bmson"), text_of("chart"));
    EXPECT_EQ(get(f.dir / u8"出力" / u8"新しい.bmson"), "chart");
    EXPECT_EQ(f.names(), std::set<std::string>{"出力"});
}

TEST(ReplaceFile, FailuresLeaveTheFolderAsItWas) {
    folder f;
    put(f.dir / chart, "old");
    put(f.dir / "read-only.bmson", "old");
    ::SetFileAttributesW((f.dir / "read-only.bmson").c_str(), FILE_ATTRIBUTE_READONLY);
    put(f.dir / "locked.bmson", "old");
    fs::create_directory(f.dir / "sub");
    // Another program holds this one open without letting anyone write or delete it.
    HANDLE lock = ::CreateFileW((f.dir / "locked.bmson").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    struct row {
        std::string path, description;
    };
    const std::string file = "出力ファイル ";
    const row rows[] = {
        {f.at(u8"無い/out.bmson"),
         file + f.at(u8"無い/out.bmson") + " を作れません: ファイルまたはフォルダが見つかりません"},
        {f.at(u8"sub"), file + f.at(u8"sub") + " を書き込めません: ファイルではなくフォルダです"},
        {f.at(u8"read-only.bmson"),
         file + f.at(u8"read-only.bmson") + " を書き込めません: アクセスが許可されていません"},
        {f.at(u8"locked.bmson"),
         file + f.at(u8"locked.bmson") + " を書き込めません: ほかのプログラムが使用中です"},
        {std::string("out\0.bmson", 10), "出力ファイル のパスにNUL文字が含まれています"},
        {"", "出力ファイル のパスが空です"},
        {"out\xff.bmson", "出力ファイル のパスが正しいUTF-8ではありません"},
    };
    for (const row& r : rows) EXPECT_EQ(replace_failure(r.path), r.description) << r.path;
    ::CloseHandle(lock);
    for (const char8_t* name : {chart.c_str(), u8"read-only.bmson", u8"locked.bmson"})
        EXPECT_EQ(get(f.dir / name), "old");
    EXPECT_EQ(f.names(),
              (std::set<std::string>{utf8(chart), "locked.bmson", "read-only.bmson", "sub"}));
    EXPECT_TRUE(fs::is_empty(f.dir / "sub"));
}

// The last step refused, once the new file has lost the system's mark to delete it: the target
// turned into a folder while the text was written. The new file goes as after any other
// failure.
TEST(ReplaceFile, RefusedNamingLeavesNothing) {
    folder f;
    put(f.dir / chart, "old");
    EXPECT_NE(expected::failure_of([&] {
                  sys::replace_file(f.at(chart), [&](const sys::emit_fn& emit) {
                      emit("new");
                      fs::remove(f.dir / chart);
                      fs::create_directory(f.dir / chart);
                      put(f.dir / chart / "inside", "inside");
                  });
              }),
              "(no failure)");
    EXPECT_EQ(f.names(), std::set<std::string>{utf8(chart)});
    EXPECT_EQ(get(f.dir / chart / "inside"), "inside");
}

TEST(ReplaceFile, FailureInsideRenderLeavesNothing) {
    folder f;
    put(f.dir / chart, "old");
    EXPECT_THROW(sys::replace_file(f.at(chart),
                                   [](const std::function<void(std::string_view)>& emit) {
                                       emit("half");
                                       throw sys::failure("stop");
                                   }),
                 sys::failure);
    EXPECT_EQ(get(f.dir / chart), "old");
    EXPECT_EQ(f.names(), std::set<std::string>{utf8(chart)});
}

// A kill between the clearing of the new file's mark and its renaming leaves a named new file:
// the next write in the folder removes it, when nobody holds it open and it was not written
// for a minute.
TEST(ReplaceFile, DebrisOfKilledRunsIsRemoved) {
    folder f;
    const auto made = [&](const std::u8string& name, bool old) {
        put(f.dir / name, "partial");
        if (old) fs::last_write_time(f.dir / name, fs::file_time_type::clock::now() - 2min);
    };
    made(u8".譜面.bmson.smf2bmson-a1B2c3", true);  // debris
    made(u8".song.json.smf2bmson-ZZZZZZ", true);   // debris of another file
    made(u8".譜面.bmson.smf2bmson-d4E5f6", true);  // held by a living writer
    made(u8".譜面.bmson.smf2bmson-g7H8i9", false); // a writer just starting
    made(u8".譜面.bmson.smf2bmson-a1B2", true);    // not of the pattern
    made(u8"譜面.bmson.smf2bmson-a1B2c3", true);
    made(u8"譜面.bmson.1234-0.tmp", true);
    fs::create_directory(f.dir / u8".sub.smf2bmson-j1K2l3");
    HANDLE held = ::CreateFileW((f.dir / u8".譜面.bmson.smf2bmson-d4E5f6").c_str(), GENERIC_WRITE,
                                0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The writer holds its own new file, of the pattern, open and shared with nobody, while it
    // writes.
    const std::set<std::string> before = f.names();
    std::string temp;
    bool shared = true;
    sys::replace_file(f.at(chart), [&](const sys::emit_fn& emit) {
        emit("new");
        for (const std::string& name : f.names())
            if (!before.contains(name)) temp = name;
        const std::u8string wide(temp.begin(), temp.end());
        HANDLE h = ::CreateFileW((f.dir / wide).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        shared = h != INVALID_HANDLE_VALUE;
        if (shared) ::CloseHandle(h);
    });
    EXPECT_TRUE(temp.starts_with("." + utf8(chart) + ".smf2bmson-")) << temp;
    ::CloseHandle(held);
    EXPECT_FALSE(shared);
    EXPECT_EQ(get(f.dir / chart), "new");
    EXPECT_EQ(f.names(),
              (std::set<std::string>{utf8(chart), ".譜面.bmson.smf2bmson-d4E5f6",
                                     ".譜面.bmson.smf2bmson-g7H8i9", ".譜面.bmson.smf2bmson-a1B2",
                                     "譜面.bmson.smf2bmson-a1B2c3", "譜面.bmson.1234-0.tmp",
                                     ".sub.smf2bmson-j1K2l3"}));
}

// A new file is made as a replacement is, but never in place of another, even one that appears
// while the text is written.
TEST(NewFile, MakesANewFileAndNeverReplacesOne) {
    folder f;
    const std::u8string song = u8"曲.json";
    sys::create_file(f.at(song), text_of("{\r\n}"), "ジョブファイル");
    EXPECT_EQ(get(f.dir / song), "{\r\n}");
    fs::create_directory(f.dir / "sub");
    const std::string exists = " を作れません: 同じ名前のファイルがすでにあります";
    for (std::u8string_view name : {std::u8string_view(song), std::u8string_view(u8"sub")})
        EXPECT_EQ(expected::failure_of(
                      [&] { sys::create_file(f.at(name), text_of("new"), "ジョブファイル"); }),
                  "ジョブファイル " + f.at(name) + exists);
    const fs::path late = f.dir / u8"遅い.json";
    EXPECT_EQ(expected::failure_of([&] {
                  sys::create_file(
                      f.at(u8"遅い.json"),
                      [&](const sys::emit_fn& emit) {
                          emit("new");
                          put(late, "late");
                      },
                      "ジョブファイル");
              }),
              "ジョブファイル " + f.at(u8"遅い.json") + exists);
    EXPECT_EQ(get(f.dir / song), "{\r\n}");
    EXPECT_EQ(get(late), "late");
    EXPECT_EQ(f.names(), (std::set<std::string>{utf8(song), "sub", utf8(late.filename())}));
}

TEST(ReplaceFile, DeviceIsWrittenInPlace) {
    folder f;
    fs::path old = fs::current_path();
    fs::current_path(f.dir);
    EXPECT_NO_THROW(sys::replace_file("NUL", text_of("chart")));
    fs::current_path(old);
    EXPECT_TRUE(fs::is_empty(f.dir));
}

// The chart never takes the place of its own song or job, however the path to it is spelled:
// letter case, `.\`, slashes either way.
TEST(OwnInputs, TheChartPathOfTheSongOrTheJobIsRefused) {
    folder f;
    const std::string song = f.at(u8"曲.mid"), job = f.at(u8"ジョブ.json");
    put(f.dir / u8"曲.mid", "MThd, not read");
    const std::string dir = utf8(f.dir);
    struct row {
        std::string bmson, input, what;
    };
    const row rows[] = {
        {dir + "/./曲.MID", song, "MIDIファイル"},
        {dir + "\\曲.mid", song, "MIDIファイル"},
        {dir + "/ジョブ.JSON", job, "ジョブファイル"},
    };
    for (const row& r : rows) {
        const std::string json_text =
            "{\"midi_file\": " + json::value_text(json::make_string(song)) +
            ", \"bmson_file\": " + json::value_text(json::make_string(r.bmson)) + "}";
        put(f.dir / u8"ジョブ.json", json_text);
        std::string printed;
        sys::console con{[&](std::string_view s) { printed += s; }, [] { return true; }, "\n"};
        EXPECT_EQ(smf2bmson::run({"smf2bmson", job}, con), 0);
        EXPECT_EQ(printed, "出力ファイル " + r.bmson + " は" + r.what + " " + r.input +
                               " と同じファイルなので、書き込みません（" + r.what +
                               "が失われます）\n" + std::string(sys::prompt) + "\n")
            << r.bmson;
        EXPECT_EQ(get(f.dir / u8"曲.mid"), "MThd, not read");
        EXPECT_EQ(get(f.dir / u8"ジョブ.json"), json_text);
    }
    EXPECT_EQ(f.names(), (std::set<std::string>{"ジョブ.json", "曲.mid"}));
}

TEST(ReadFile, OpensJapaneseNamesAndReportsFailures) {
    folder f;
    put(f.dir / u8"曲.mid", "MThd");
    fs::create_directory(f.dir / u8"フォルダ");
    const sys::bytes bytes = sys::read_file(f.at(u8"曲.mid"), "MIDIファイル");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "MThd");
    struct row {
        std::string path, description;
    };
    const row rows[] = {
        {f.at(u8"無い.mid"), "MIDIファイル " + f.at(u8"無い.mid") +
                                 " を開けません: ファイルまたはフォルダが見つかりません"},
        {f.at(u8"フォルダ"),
         "MIDIファイル " + f.at(u8"フォルダ") + " を開けません: ファイルではなくフォルダです"},
    };
    for (const row& r : rows)
        EXPECT_EQ(expected::failure_of([&] { sys::read_file(r.path, "MIDIファイル"); }),
                  r.description)
            << r.path;
}

} // namespace
