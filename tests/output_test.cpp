// Writing the chart file: it is replaced in one step, and on any failure the previous file
// stays as it was and nothing else is left in its folder.
#include "../chart/chart.hpp"
#include "../job/job.hpp"
#include "../smf2bmson/run.hpp"
#include "../sys/files_platform.hpp"
#include "../sys/sys.hpp"
#include "expected.hpp"
#include "smf_bytes.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

struct fd_holder {
    int fd;
    ~fd_holder() { ::close(fd); }
};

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

TEST(ReplaceFile, ReplacesAnExistingFileCompletely) {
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

TEST(ReplaceFile, CreatesANewFile) {
    folder f;
    sys::replace_file(f.at("new.bmson"), text_of("chart"));
    EXPECT_EQ(contents(f.at("new.bmson")), "chart");
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{"new.bmson"});
}

TEST(ReplaceFile, FailuresLeaveTheFolderAsItWas) {
    folder f;
    put(f.at("out.bmson"), "old");
    fs::create_directory(f.at("sub"));
    ASSERT_EQ(::mkfifo(f.at("fifo").c_str(), 0600), 0);
    struct row {
        std::string path, description;
    };
    const row rows[] = {
        // A pipe that nobody reads would block the write for ever.
        {f.at("fifo"), "出力ファイル " + f.at("fifo") +
                           " を開けません: 読み出す側のいないパイプか、つながっていない装置です"},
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
    EXPECT_EQ(names_in(f.dir), (std::set<std::string>{"fifo", "out.bmson", "sub"}));
    EXPECT_TRUE(fs::is_empty(f.at("sub")));
}

TEST(ReplaceFile, NoPermissionLeavesTheFile) {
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
TEST(ReplaceFile, FullDiskLeavesTheFile) {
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

// The last step refused, once the new file has a name of its own: the target turned into a
// folder while the text was written. The new file goes as after any other failure.
TEST(ReplaceFile, RefusedNamingLeavesNothing) {
    folder f;
    put(f.at("out.bmson"), "old");
    EXPECT_EQ(failure_of([&] {
                  sys::replace_file(f.at("out.bmson"), [&](const sys::emit_fn& emit) {
                      emit("new");
                      fs::remove(f.at("out.bmson"));
                      fs::create_directory(f.at("out.bmson"));
                      put(f.at("out.bmson/inside"), "inside");
                  });
              }),
              "出力ファイル " + f.at("out.bmson") +
                  " を置き換えられません: ファイルではなくフォルダです");
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{"out.bmson"});
    EXPECT_EQ(names_in(f.at("out.bmson")), std::set<std::string>{"inside"});
}

TEST(ReplaceFile, FailureInsideRenderLeavesNothing) {
    folder f;
    put(f.at("out.bmson"), "old");
    for (const char* name : {"out.bmson", "new.bmson"}) {
        EXPECT_THROW(sys::replace_file(f.at(name),
                                       [](const std::function<void(std::string_view)>& emit) {
                                           emit("partial text");
                                           throw sys::failure("walk failed");
                                       }),
                     sys::failure);
    }
    EXPECT_EQ(contents(f.at("out.bmson")), "old");
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{"out.bmson"});
}

// An interrupt while the file is written stops the write at the next piece, as a failure that
// says so; one that comes after the last piece still keeps the old file.
TEST(ReplaceFile, InterruptStopsTheWrite) {
    folder f;
    put(f.at("out.bmson"), "old");
    const std::string path = f.at("out.bmson");
    for (bool last : {false, true}) {
        int status = in_child([&] {
            bool went_on = false;
            std::string got = failure_of([&] {
                sys::replace_file(path, [&](const std::function<void(std::string_view)>& emit) {
                    emit("first half, ");
                    if (!last) std::raise(SIGTERM);
                    emit("second half");
                    went_on = !last; // the piece after the interrupt was not refused
                    if (last) std::raise(SIGTERM);
                });
            });
            if (went_on) ::_exit(2);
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
TEST(ReplaceFile, InterruptAfterTheRenameEndsTheProcess) {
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

// --- shared folders: what another user (nobody, uid 65534) put there ---

constexpr uid_t nobody = 65534;

void give(const std::string& path, uid_t to) {
    ASSERT_EQ(::lchown(path.c_str(), to, to), 0) << path;
}

// A sticky folder that anyone may write to, "shared", owned by `owner`, and beside it a folder
// of the superuser's, "elsewhere".
std::string shared_folder(const folder& f, uid_t owner) {
    const std::string shared = f.at("shared");
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    give(shared, owner);
    fs::create_directory(f.at("elsewhere"));
    return shared;
}

// The folder's owner moves the folder `from` to `to` and puts their link to `target` in its place.
void swap_for_link(const std::string& from, const std::string& to, const std::string& target) {
    fs::rename(from, to);
    fs::create_symlink(target, from);
    give(from, nobody);
}

// A reader of a named pipe, there before anything is written to it.
struct pipe_reader {
    int fd;
    explicit pipe_reader(const std::string& path)
        : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~pipe_reader() { ::close(fd); }
    // What came through the pipe so far.
    std::string got() const {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
        return out;
    }
};

// A sticky folder that anyone may write to, owned by `owner`: the superuser, as /tmp is, or the
// other user, as a folder that user made for sharing is. In both, whatever the machine's
// setting and even for the superuser, a link that the other user made is not followed (the last
// part of the path or a folder before it), and their file or pipe is neither replaced nor
// written; the new job is not made through their link either. One's own links, files and pipes
// there are followed, replaced and written as anywhere else.
TEST(SharedFolder, NothingAnotherUserPutThereIsFollowedReplacedOrWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
    for (uid_t owner : {uid_t(0), nobody}) {
        SCOPED_TRACE("the folder's owner: " + std::to_string(owner));
        folder f;
        const std::string shared = shared_folder(f, owner);
        put(f.at("precious"), "precious");
        const std::string link = shared + "/out.bmson", folder_link = shared + "/charts",
                          file = shared + "/theirs.bmson", fifo = shared + "/theirs.fifo",
                          our_fifo = shared + "/ours.fifo";
        fs::create_symlink(f.at("precious"), link);
        fs::create_symlink(f.at("elsewhere"), folder_link);
        put(file, "theirs");
        ::chmod(file.c_str(), 0666);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        ASSERT_EQ(::mkfifo(our_fifo.c_str(), 0600), 0);
        for (const std::string& p : {link, folder_link, file, fifo}) give(p, nobody);
        const pipe_reader their_reader(fifo), our_reader(our_fifo);

        const std::string not_followed =
            " は共有フォルダにある別のユーザーのものなので、たどりません";
        const std::string theirs = " を書き込めません: 共有フォルダにある別のユーザーの";
        struct row {
            std::string path, description;
        };
        for (const row& r : {
                 row{link, "出力ファイル " + link + " を開けません: シンボリックリンク " + link +
                               not_followed},
                 row{folder_link + "/out.bmson",
                     "出力ファイル " + folder_link +
                         "/out.bmson を開けません: シンボリックリンク " + folder_link +
                         not_followed},
                 row{file, "出力ファイル " + file + theirs + "ファイルなので、置き換えません"},
                 row{fifo, "出力ファイル " + fifo + theirs + "パイプなので、書き込みません"},
             })
            EXPECT_EQ(replace_failure(r.path, "chart"), r.description) << r.path;
        // A device of theirs (the null device), where the system lets the superuser make one.
        const std::string device = shared + "/theirs.dev";
        if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            give(device, nobody);
            EXPECT_EQ(replace_failure(device, "chart"),
                      "出力ファイル " + device + theirs + "装置なので、書き込みません");
            fs::remove(device);
        }
        const std::string exists = " を作れません: 同じ名前のファイルがすでにあります";
        for (const row& r : {
                 row{folder_link + "/song.json",
                     "ジョブファイル " + folder_link +
                         "/song.json を開けません: シンボリックリンク " + folder_link +
                         not_followed},
                 row{link, "ジョブファイル " + link + exists},
                 row{file, "ジョブファイル " + file + exists},
                 row{fifo, "ジョブファイル " + fifo + exists},
                 row{our_fifo, "ジョブファイル " + our_fifo + exists},
             })
            EXPECT_EQ(
                failure_of([&] { sys::create_file(r.path, text_of("{\n}"), "ジョブファイル"); }),
                r.description)
                << r.path;
        // A pipe of one's own is written as anywhere else.
        sys::replace_file(our_fifo, text_of("chart"));
        EXPECT_EQ(our_reader.got(), "chart");
        EXPECT_EQ(their_reader.got(), "");
        EXPECT_EQ(contents(f.at("precious")), "precious");
        EXPECT_EQ(contents(file), "theirs");
        EXPECT_TRUE(fs::is_empty(f.at("elsewhere")));
        EXPECT_EQ(names_in(shared), (std::set<std::string>{"charts", "ours.fifo", "out.bmson",
                                                           "theirs.bmson", "theirs.fifo"}));

        // One's own links and files there are followed and replaced as anywhere else.
        for (const std::string& p : {link, folder_link, file}) give(p, 0);
        sys::replace_file(link, text_of("new"));
        sys::replace_file(folder_link + "/out.bmson", text_of("new"));
        sys::replace_file(file, text_of("new"));
        sys::create_file(folder_link + "/song.json", text_of("{\n}"), "ジョブファイル");
        EXPECT_EQ(contents(f.at("precious")), "new");
        EXPECT_EQ(contents(f.at("elsewhere/out.bmson")), "new");
        EXPECT_EQ(contents(f.at("elsewhere/song.json")), "{\n}");
        EXPECT_EQ(contents(file), "new");
    }
}

// Outside a shared folder a named pipe is written whoever owns it, while a program reads it.
TEST(SharedFolder, APipeElsewhereIsWrittenWhoeverOwnsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
    folder f;
    const std::string fifo = f.at("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    give(fifo, nobody);
    const pipe_reader reader(fifo);
    sys::replace_file(fifo, text_of("chart"));
    EXPECT_EQ(reader.got(), "chart");
}

// The folder's owner may rename and plant while the chart is written: the write goes on in the
// folder that was looked at. A folder on the way that turns into their link after the look
// does not take the chart elsewhere, and a pipe of one's own that their pipe took the place of
// is not written.
TEST(SharedFolder, WhatTheOwnerChangesAfterTheLookLeadsNowhere) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
    folder f;
    const std::string shared = shared_folder(f, nobody);
    fs::create_directory(shared + "/charts");
    sys::replace_file(shared + "/charts/out.bmson", [&](const sys::emit_fn& emit) {
        emit("chart");
        swap_for_link(shared + "/charts", shared + "/moved", f.at("elsewhere"));
    });
    EXPECT_EQ(contents(shared + "/moved/out.bmson"), "chart");
    EXPECT_TRUE(fs::is_empty(f.at("elsewhere")));

    // The same for a pipe, and a pipe that took the place of one's own is not written.
    fs::remove(shared + "/charts");
    fs::rename(shared + "/moved", shared + "/charts");
    const std::string ours = shared + "/charts/out.fifo", far = f.at("elsewhere/out.fifo"),
                      fifo = shared + "/out.fifo", theirs = shared + "/theirs.fifo";
    for (const std::string& p : {ours, far, fifo, theirs}) ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0);
    for (const std::string& p : {far, theirs}) give(p, nobody);
    const pipe_reader our_reader(ours), far_reader(far), their_reader(theirs);
    const sys::target behind = sys::look_at(ours, "出力ファイル");
    swap_for_link(shared + "/charts", shared + "/moved", f.at("elsewhere"));
    sys::write_in_place(behind, text_of("chart"));
    EXPECT_EQ(our_reader.got(), "chart");
    EXPECT_EQ(far_reader.got(), "");
    const sys::target t = sys::look_at(fifo, "出力ファイル");
    fs::rename(theirs, fifo);
    EXPECT_EQ(
        failure_of([&] { sys::write_in_place(t, text_of("chart")); }),
        "出力ファイル " + fifo +
            " を書き込めません: 共有フォルダにある別のユーザーのパイプなので、書き込みません");
    EXPECT_EQ(their_reader.got(), "");
}

// The job maker writes the starter job beside the song: where the song is reached through a
// link that another user made in their shared folder, the song is read (the system follows the
// link for reading) but no job is written through it.
TEST(SharedFolder, TheStarterJobIsNotWrittenThroughAnotherUsersLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
    folder f;
    const std::string shared = shared_folder(f, nobody);
    const smf::bytes song =
        smf::file(480, {smf::cat({smf::note_on(0, 0, 60, 100), smf::end_of_track()})});
    put(f.at("elsewhere/song.mid"), smf::text(song));
    const std::string songs = shared + "/songs";
    fs::create_symlink(f.at("elsewhere"), songs);
    give(songs, nobody);
    std::string printed;
    sys::console con{[&](std::string_view s) { printed += s; }, [] { return true; }, "\n"};
    EXPECT_EQ(smf2bmson::run({"smf2bmson", songs + "/song.mid"}, con), 0);
    const std::string refused = "ジョブファイル " + songs +
                                "/song.json を開けません: シンボリックリンク " + songs +
                                " は共有フォルダにある別のユーザーのものなので、たどりません\n" +
                                std::string(sys::prompt) + "\n";
    EXPECT_TRUE(printed.ends_with(refused)) << printed;
    EXPECT_EQ(names_in(f.at("elsewhere")), std::set<std::string>{"song.mid"});
}

TEST(ReplaceFile, SymbolicLinkKeepsPointingAtTheNewFile) {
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

// The chart never takes the place of its own song or job, however the path to it is spelled.
TEST(OwnInputs, TheChartPathOfTheSongOrTheJobIsRefused) {
    folder f;
    const std::string song = f.at("song.mid"), job = f.at("job.json");
    put(song, "MThd, not read");
    fs::create_hard_link(song, f.at("hard.mid"));
    fs::create_symlink("song.mid", f.at("soft.mid"));
    struct row {
        std::string bmson, input, what;
    };
    const row rows[] = {
        {song, song, "MIDIファイル"},
        {f.dir.string() + "/./song.mid", song, "MIDIファイル"},
        {f.at("hard.mid"), song, "MIDIファイル"},
        {f.at("soft.mid"), song, "MIDIファイル"},
        {job, job, "ジョブファイル"},
    };
    for (const row& r : rows) {
        const std::string text = "{\"midi_file\": \"" + song + "\", \"bmson_file\": \"" + r.bmson +
                                 "\", \"wav_files\": []}";
        put(job, text);
        std::string printed;
        sys::console con{[&](std::string_view s) { printed += s; }, [] { return true; }, "\n"};
        EXPECT_EQ(smf2bmson::run({"smf2bmson", job}, con), 0);
        EXPECT_EQ(printed, "出力ファイル " + r.bmson + " は" + r.what + " " + r.input +
                               " と同じファイルなので、書き込みません（" + r.what +
                               "が失われます）\n" + std::string(sys::prompt) + "\n")
            << r.bmson;
        EXPECT_EQ(contents(song), "MThd, not read");
        EXPECT_EQ(contents(job), text);
    }
    EXPECT_EQ(names_in(f.dir),
              (std::set<std::string>{"hard.mid", "job.json", "soft.mid", "song.mid"}));
}

// The one call that writes a job's chart shows the path as it was typed where JSON's escapes
// made control characters of it.
TEST(WriteChart, ThePathIsShownAsTyped) {
    folder f;
    const std::string text =
        R"({"midi_file": "song.mid", "bmson_file": ")" + f.dir.string() + R"(/no\tdir/out.bmson"})";
    const job::file j =
        job::job_of(std::vector<std::uint8_t>(text.begin(), text.end()), f.at("job.json"));
    chart::document doc = chart::start(json::read_json("{}", "info"), std::vector<json::value>{});
    chart::stamp_version(doc);
    EXPECT_EQ(failure_of([&] { job::write_chart(j, doc); }),
              "出力ファイル " + f.dir.string() +
                  "/no\\tdir/out.bmson を作れません: ファイルまたはフォルダが見つかりません。パス"
                  "の \\t は、JSONでは \\ から始まるエスケープとして制御文字になります。パスの"
                  "区切りには / か \\\\ を使ってください");
    EXPECT_EQ(names_in(f.dir), std::set<std::string>{});
}

TEST(ReplaceFile, SymbolicLinkLoopIsRefused) {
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

// A kill between the naming of the new file and its renaming, or on a file system without
// unnamed files, leaves a named new file: the next write in the folder removes it, when no
// living writer holds it and it was not written for a minute.
TEST(ReplaceFile, DebrisOfKilledRunsIsRemoved) {
    folder f;
    const auto made = [&](const std::string& name, bool old) {
        put(f.at(name), "partial");
        if (!old) return;
        const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 120, 0}};
        ::utimensat(AT_FDCWD, f.at(name).c_str(), times, 0);
    };
    made(".out.bmson.smf2bmson-a1B2c3", true);  // debris
    made(".song.json.smf2bmson-ZZZZZZ", true);  // debris of another file
    made(".out.bmson.smf2bmson-d4E5f6", true);  // held by a living writer
    made(".out.bmson.smf2bmson-g7H8i9", false); // a writer just starting
    made(".out.bmson.smf2bmson-a1B2", true);    // not of the pattern
    made(".out.bmson.x1Y2z3", true);
    made("out.bmson.smf2bmson-a1B2c3", true);
    fs::create_symlink("out.bmson", f.at(".link.smf2bmson-j1K2l3"));
    fd_holder held{::open(f.at(".out.bmson.smf2bmson-d4E5f6").c_str(), O_RDONLY)};
    ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);
    // The writer holds its own new file locked while it writes.
    bool locked = false;
    sys::replace_file(f.at("out.bmson"), [&](const sys::emit_fn& emit) {
        emit("new");
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string to = fs::read_symlink(e.path(), ec).string();
            if (!to.starts_with(f.dir.string() + "/#") &&
                to.find(".smf2bmson-") == std::string::npos)
                continue;
            fd_holder other{::open(e.path().c_str(), O_RDONLY)};
            locked = ::flock(other.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        }
    });
    EXPECT_TRUE(locked);
    EXPECT_EQ(contents(f.at("out.bmson")), "new");
    EXPECT_EQ(names_in(f.dir),
              (std::set<std::string>{"out.bmson", ".out.bmson.smf2bmson-d4E5f6",
                                     ".out.bmson.smf2bmson-g7H8i9", ".out.bmson.smf2bmson-a1B2",
                                     ".out.bmson.x1Y2z3", "out.bmson.smf2bmson-a1B2c3",
                                     ".link.smf2bmson-j1K2l3"}));
}

// A new file is made as a replacement is, but never in place of another, even one that appears
// while the text is written.
TEST(NewFile, MakesANewFileAndNeverReplacesOne) {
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

TEST(ReplaceFile, DeviceIsWrittenInPlace) {
    sys::replace_file("/dev/null", text_of("discarded"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

} // namespace

// The echo gets the written text again, in one piece or many, whether it is read back from the
// new file or rendered again for a device; larger than one read-back chunk.
TEST(ReplaceFile, EchoGetsTheWrittenText) {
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
