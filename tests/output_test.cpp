// Writing the chart file: it is replaced in one step, and on any failure the previous file
// stays as it was and nothing else is left in its folder.
#include "../common/failure.hpp"
#include "../sys/sys.hpp"
#include "expected.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct folder {
    temp_folder tmp{"smf2bmson_out_"};
    const fs::path& dir = tmp.dir;
    std::string at(const std::string& name) const { return (dir / name).string(); }
};

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A render that hands the text over in two pieces.
auto text_of(const std::string& text) {
    return [text](const std::function<void(std::string_view)>& emit) {
        std::string_view v(text);
        emit(v.substr(0, v.size() / 2));
        emit(v.substr(v.size() / 2));
    };
}

using expected::failure_of;

// The description of the failure that replacing the file at `path` with `text` raises.
std::string replace_failure(const std::string& path, const std::string& text) {
    return failure_of([&] { sys::replace_file(path, text_of(text)); });
}

// Runs fn in a child process and returns its wait status.
template <class Fn> int in_child(Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        fn();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(ReplaceFile, replaces_an_existing_file_completely) {
    folder f;
    put(f.at("out.bmson"), std::string(5000, 'o'));
    ::chmod(f.at("out.bmson").c_str(), 0640);
    sys::replace_file(f.at("out.bmson"), text_of("{\n  \"new\": 1\n}"));
    EXPECT_EQ(contents(f.at("out.bmson")), "{\n  \"new\": 1\n}");
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{"out.bmson"});
    struct stat st;
    ASSERT_EQ(::stat(f.at("out.bmson").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFile, creates_a_new_file) {
    folder f;
    sys::replace_file(f.at("new.bmson"), text_of("chart"));
    EXPECT_EQ(contents(f.at("new.bmson")), "chart");
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{"new.bmson"});
}

TEST(ReplaceFile, failures_leave_the_folder_as_it_was) {
    folder f;
    put(f.at("out.bmson"), "old");
    fs::create_directory(f.at("sub"));
    struct row {
        std::string path, description;
    };
    const row rows[] = {
        {f.at("missing/out.bmson"), "出力ファイル " + f.at("missing/out.bmson") +
                                        " を作れません: ファイルまたはフォルダが見つかりません"},
        {f.at("sub"),
         "出力ファイル " + f.at("sub") + " を書き込めません: ファイルではなくフォルダです"},
        {f.at("out.bmson/x"), "出力ファイル " + f.at("out.bmson/x") +
                                  " を開けません: パスの途中にフォルダではないものがあります"},
        {std::string("out\0.bmson", 10), "出力ファイル のパスにNUL文字が含まれています"},
        {"", "出力ファイル のパスが空です"},
    };
    for (const row& r : rows) EXPECT_EQ(replace_failure(r.path, "new"), r.description) << r.path;
    EXPECT_EQ(contents(f.at("out.bmson")), "old");
    EXPECT_EQ(names_in(f.dir), (std::set<std::string>{"out.bmson", "sub"}));
    EXPECT_TRUE(fs::is_empty(f.at("sub")));
}

TEST(ReplaceFile, no_permission_leaves_the_file) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    folder f;
    put(f.at("locked.bmson"), "old");
    ::chmod(f.at("locked.bmson").c_str(), 0444);
    EXPECT_NE(replace_failure(f.at("locked.bmson"), "new"), "(no failure)");
    fs::create_directory(f.at("ro"));
    put(f.at("ro/out.bmson"), "old");
    ::chmod(f.at("ro").c_str(), 0555);
    EXPECT_NE(replace_failure(f.at("ro/out.bmson"), "new"), "(no failure)");
    ::chmod(f.at("ro").c_str(), 0755);
    EXPECT_EQ(contents(f.at("locked.bmson")), "old");
    EXPECT_EQ(contents(f.at("ro/out.bmson")), "old");
    EXPECT_EQ(names_in(f.at("ro")), std::set<std::string>{"out.bmson"});
}

// A file-size limit makes the write fail as a full disk does.
TEST(ReplaceFile, full_disk_leaves_the_file) {
    folder f;
    put(f.at("out.bmson"), "old");
    const std::string path = f.at("out.bmson");
    int status = in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN); // as the program does
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string got = replace_failure(path, std::string(100000, 'x'));
        ::_exit(got == "出力ファイル " + path + " を書き込めません: ファイルが大きすぎます" ? 0
                                                                                            : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{"out.bmson"});
}

TEST(ReplaceFile, failure_inside_render_leaves_nothing) {
    folder f;
    put(f.at("out.bmson"), "old");
    for (const char* name : {"out.bmson", "new.bmson"}) {
        EXPECT_THROW(sys::replace_file(f.at(name),
                                       [](const std::function<void(std::string_view)>& emit) {
                                           emit("partial text");
                                           throw common::failure("walk failed");
                                       }),
                     common::failure);
    }
    EXPECT_EQ(contents(f.at("out.bmson")), "old");
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{"out.bmson"});
}

// An interrupt while the file is written stops the write at the next piece, as a failure that
// says so; one that comes after the last piece still keeps the old file.
TEST(ReplaceFile, interrupt_stops_the_write) {
    folder f;
    put(f.at("out.bmson"), "old");
    const std::string path = f.at("out.bmson");
    for (bool last : {false, true}) {
        int status = in_child([&] {
            std::string got = failure_of([&] {
                sys::replace_file(path, [&](const std::function<void(std::string_view)>& emit) {
                    emit("first half, ");
                    if (!last) std::raise(SIGTERM);
                    emit("second half");
                    if (last) std::raise(SIGTERM);
                });
            });
            ::_exit(got == "変換を中断しました。出力ファイル " + path + " は元のままです" ? 0 : 1);
        });
        ASSERT_TRUE(WIFEXITED(status)) << last;
        EXPECT_EQ(WEXITSTATUS(status), 0) << last;
        EXPECT_EQ(contents(path), "old");
        EXPECT_EQ(names_in(f.dir), std::set<std::string>{"out.bmson"});
    }
}

// Outside of the write, and once the new file is in place, an interrupt ends the process as
// usual.
TEST(ReplaceFile, interrupt_after_the_rename_ends_the_process) {
    folder f;
    const std::string path = f.at("out.bmson");
    int status = in_child([&] {
        sys::replace_file(path, text_of("new"), [](std::string_view) { std::raise(SIGTERM); });
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(contents(path), "new");
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{"out.bmson"});
}

// The kernel's rule for links in shared folders, applied where the program follows the link
// itself: another user's link in a sticky folder anyone may write to is not followed.
TEST(ReplaceFile, others_link_in_a_shared_folder_is_refused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs the superuser";
    folder f;
    fs::create_directory(f.at("shared"));
    ::chmod(f.at("shared").c_str(), 01777);
    put(f.at("precious"), "precious");
    const std::string link = f.at("shared/out.bmson");
    fs::create_symlink(f.at("precious"), link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0); // nobody
    EXPECT_EQ(replace_failure(link, "new"),
              "出力ファイル " + link + " を開けません: シンボリックリンク " + link +
                  " は共有フォルダにある別のユーザーのものなので、たどりません");
    EXPECT_EQ(contents(f.at("precious")), "precious");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(names_in(f.at("shared")), std::set<std::string>{"out.bmson"});
    // One's own link there is followed as anywhere else.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    sys::replace_file(link, text_of("new"));
    EXPECT_EQ(contents(f.at("precious")), "new");
}

TEST(ReplaceFile, symbolic_link_keeps_pointing_at_the_new_file) {
    folder f;
    fs::create_directory(f.at("real"));
    put(f.at("real/song.bmson"), "old");
    fs::create_symlink("real/song.bmson", f.at("relative.bmson"));
    fs::create_symlink(f.at("real/song.bmson"), f.at("absolute.bmson"));
    fs::create_symlink("real/later.bmson", f.at("dangling.bmson"));
    for (const char* link : {"relative.bmson", "absolute.bmson"}) {
        sys::replace_file(f.at(link), text_of(link));
        EXPECT_TRUE(fs::is_symlink(f.at(link)));
        EXPECT_EQ(contents(f.at("real/song.bmson")), link);
    }
    sys::replace_file(f.at("dangling.bmson"), text_of("created"));
    EXPECT_TRUE(fs::is_symlink(f.at("dangling.bmson")));
    EXPECT_EQ(contents(f.at("real/later.bmson")), "created");
    EXPECT_EQ(names_in(f.at("real")), (std::set<std::string>{"later.bmson", "song.bmson"}));
    EXPECT_EQ(names_in(f.dir), (std::set<std::string>{"absolute.bmson", "dangling.bmson", "real",
                                                      "relative.bmson"}));
}

TEST(ReplaceFile, symbolic_link_loop_is_refused) {
    folder f;
    fs::create_symlink("b", f.at("a"));
    fs::create_symlink("a", f.at("b"));
    EXPECT_EQ(replace_failure(f.at("a"), "new"),
              "出力ファイル " + f.at("a") +
                  " を開けません: シンボリックリンクが多すぎるか循環しています");
    EXPECT_TRUE(fs::is_symlink(f.at("a")));
    EXPECT_TRUE(fs::is_symlink(f.at("b")));
    EXPECT_EQ(names_in(f.dir), (std::set<std::string>{"a", "b"}));
}

// A pipe that goes on past the read limit is refused, having held no more than the limit:
// the process's peak memory stays below twice the limit.
TEST(ReadFile, endless_pipe_is_refused_within_the_limit) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
        ::close(ends[0]);
        std::string block(1 << 20, 'x');
        while (::write(ends[1], block.data(), block.size()) > 0) {}
        ::_exit(0);
    }
    ::close(ends[1]);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    int status = in_child([&] {
        std::string got = failure_of([&] { sys::read_file(path, "MIDIファイル"); });
        rusage use;
        ::getrusage(RUSAGE_SELF, &use);
        bool within = std::uint64_t(use.ru_maxrss) * 1024 < sys::max_read + (64u << 20);
        ::_exit(got == "MIDIファイル " + path + " を読めません: ファイルが大きすぎます"
                    ? (within ? 0 : 2)
                    : 1);
    });
    ::close(ends[0]);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0); // 1: another description, 2: too much memory
}

// A new file is made as a replacement is, but never in place of another, even one that appears
// while the text is written.
TEST(CreateFile, makes_a_new_file_and_never_replaces_one) {
    folder f;
    sys::create_file(f.at("song.json"), text_of("{\n}"), "ジョブファイル");
    EXPECT_EQ(contents(f.at("song.json")), "{\n}");
    struct stat st;
    ASSERT_EQ(::stat(f.at("song.json").c_str(), &st), 0);
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);

    put(f.at("old.json"), "old");
    fs::create_directory(f.at("sub"));
    fs::create_symlink("later.json", f.at("link.json"));
    const std::string exists = " を作れません: 同じ名前のファイルがすでにあります";
    for (const char* name : {"song.json", "old.json", "sub", "link.json"})
        EXPECT_EQ(
            failure_of([&] { sys::create_file(f.at(name), text_of("new"), "ジョブファイル"); }),
            "ジョブファイル " + f.at(name) + exists)
            << name;
    // One that appears at the last moment stays as it came.
    const std::string late = f.at("late.json");
    EXPECT_EQ(failure_of([&] {
                  sys::create_file(
                      late,
                      [&](const sys::emit_fn& emit) {
                          emit("new");
                          put(late, "late");
                      },
                      "ジョブファイル");
              }),
              "ジョブファイル " + late + exists);
    EXPECT_EQ(contents(f.at("song.json")), "{\n}");
    EXPECT_EQ(contents(f.at("old.json")), "old");
    EXPECT_EQ(contents(late), "late");
    EXPECT_TRUE(fs::is_empty(f.at("sub")));
    EXPECT_TRUE(fs::is_symlink(f.at("link.json")));
    EXPECT_EQ(names_in(f.dir),
              (std::set<std::string>{"late.json", "link.json", "old.json", "song.json", "sub"}));
}

TEST(ReplaceFile, device_is_written_in_place) {
    sys::replace_file("/dev/null", text_of("discarded"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

} // namespace

// The echo gets the written text again, in one piece or many, whether it is read back from the
// new file or rendered again for a device; larger than one read-back chunk.
TEST(ReplaceFile, echo_gets_the_written_text) {
    folder f;
    std::string text;
    for (int i = 0; text.size() < (3u << 20) + 17; ++i) text += "line " + std::to_string(i) + "\n";
    for (const std::string& path : {f.at("out.bmson"), std::string("/dev/null")}) {
        std::string echoed;
        sys::replace_file(path, text_of(text), [&](std::string_view piece) { echoed += piece; });
        EXPECT_EQ(echoed, text) << path;
    }
    EXPECT_EQ(contents(f.at("out.bmson")), text);
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{"out.bmson"});
}
