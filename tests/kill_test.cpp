// The real program killed or interrupted while it writes a large chart: the chart is always the
// old or the complete new one, no other file stays in its folder, and an interrupt stops the
// write, says so in one line and ends the program as the signal does. Under strace, the steps
// of the write as the system sees them: the flushes and their order, and an interrupt that
// comes while the new chart is flushed.
#include "smf_bytes.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A song of `notes` short notes on seven keys: a chart of about 100 bytes a note.
smf::bytes song(std::uint32_t notes) {
    smf::bytes track;
    for (std::uint32_t i = 0; i < notes; ++i) {
        std::uint8_t key = std::uint8_t(60 + i % 7);
        track.insert(track.end(), {0, 0x90, key, 64, 10, 0x80, key, 0});
    }
    smf::bytes end = smf::end_of_track();
    track.insert(track.end(), end.begin(), end.end());
    return smf::file(480, {track});
}

// A folder with the job, the song and an old chart.
struct job_folder {
    temp_folder tmp{"smf2bmson_kill_"};
    fs::path dir = fs::canonical(tmp.dir);
    const std::set<std::string> files{"job.json", "song.mid", "out.bmson"};
    explicit job_folder(std::uint32_t notes) {
        std::ofstream(dir / "job.json")
            << R"({"midi_file": "song.mid", "bmson_file": "out.bmson", "wav_files": ["a.wav"],)"
            << R"( "keys_count": [7], "keys_offset_in": [60], "keys_offset_out": [1],)"
            << R"( "bgm_flag": [0], "info": {}})";
        std::ofstream(dir / "song.mid", std::ios::binary) << smf::text(song(notes));
        old_chart();
    }
    void old_chart() const { std::ofstream(dir / "out.bmson") << "old chart"; }
};

// Starts the converter on the folder's job, its output going to `out`, no input.
pid_t start(const job_folder& f, const fs::path& out) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(o, 1);
        if (::chdir(f.dir.c_str()) != 0) ::_exit(127);
        ::execl(SMF2BMSON_EXE, SMF2BMSON_EXE, "job.json", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(Killed, TheChartIsOldOrNewAndNothingElseStays) {
    temp_folder logs{"smf2bmson_log_"};
    const fs::path out = logs.dir / "out.txt";
    job_folder f(150000);
    // One whole run gives the new chart and how long a run takes.
    auto begin = std::chrono::steady_clock::now();
    wait_for(start(f, out));
    auto span = std::chrono::steady_clock::now() - begin;
    const std::string new_chart = contents(f.dir / "out.bmson");
    ASSERT_GT(new_chart.size(), 10u << 20);

    std::mt19937 random(12);
    std::uniform_int_distribution<long long> moment(0, span.count() * 12 / 10);
    for (int trial = 0; trial < 12; ++trial) {
        f.old_chart();
        pid_t pid = start(f, out);
        std::this_thread::sleep_for(std::chrono::steady_clock::duration(moment(random)));
        ::kill(pid, SIGKILL);
        wait_for(pid);
        std::string now = contents(f.dir / "out.bmson");
        EXPECT_TRUE(now == "old chart" || now == new_chart) << trial << ": " << now.size();
        EXPECT_EQ(names_in(f.dir), f.files) << trial;
    }
}

// Whether the process has a file open that is not in any folder yet: the new chart before it
// is complete.
bool writes_unnamed(pid_t pid, const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::string to = fs::read_symlink(e.path(), ec).string();
        if (to.starts_with(dir.string() + "/#") && to.ends_with(" (deleted)")) return true;
    }
    return false;
}

TEST(Interrupted, TheWriteStopsAndTheChartStays) {
    temp_folder logs{"smf2bmson_log_"};
    const fs::path out = logs.dir / "out.txt";
    job_folder f(1000000);
    pid_t pid = start(f, out);
    // Caught in the middle of the write: stopped there, then interrupted.
    while (!writes_unnamed(pid, f.dir)) std::this_thread::yield();
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(writes_unnamed(pid, f.dir));
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    int status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT); // the shell's 130
    EXPECT_EQ(contents(f.dir / "out.bmson"), "old chart");
    EXPECT_EQ(names_in(f.dir), f.files);
    // The song's lines, then the one line, and no prompt.
    const std::string printed = contents(out);
    const std::string line = "変換を中断しました。出力ファイル out.bmson は元のままです\n";
    ASSERT_GE(printed.size(), line.size());
    EXPECT_EQ(printed.substr(printed.size() - line.size()), line);
    EXPECT_EQ(printed.find("ENTER"), std::string::npos);
}

// Runs the converter in the folder under strace, on its job or on `input`, which writes the
// calls that name or flush files to `trace`, with `more` options; returns the wait status.
int traced(const job_folder& f, const fs::path& out, const fs::path& trace,
           const std::vector<std::string>& more, const std::string& input = "job.json") {
    std::vector<std::string> args = {"strace",
                                     "-f",
                                     "-y",
                                     "-qq",
                                     "-o",
                                     trace.string(),
                                     "-e",
                                     "trace=fsync,fdatasync,linkat,rename,renameat,renameat2,"
                                     "unlink,unlinkat,sync_file_range"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {SMF2BMSON_EXE, input});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(o, 1);
        if (::chdir(f.dir.c_str()) != 0) ::_exit(127);
        // A leak check cannot run under a tracer: in a sanitized build it would end the run.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        ::execvp("strace", argv.data());
        ::_exit(127);
    }
    return wait_for(pid);
}

bool has_strace() {
    return std::system("strace -V > /dev/null 2>&1") == 0;
}

// The calls, one a line, as strace shows them, without the process number.
std::vector<std::string> calls_in(const fs::path& trace) {
    std::vector<std::string> calls;
    std::istringstream lines(contents(trace));
    for (std::string line; std::getline(lines, line);)
        if (line.find('(') != std::string::npos)
            calls.push_back(line.substr(line.find_first_not_of("0123456789 ")));
    return calls;
}

// The index of the first call from `from` on that starts with `name` and holds `text`.
std::size_t find_call(const std::vector<std::string>& calls, std::size_t from,
                      std::string_view name, const std::string& text) {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].starts_with(name) && calls[i].find(text) != std::string::npos) return i;
    return calls.size();
}

// The new chart is on the disk before it takes the old one's place, and its new name is on the
// disk after: the file is flushed, then named, then the folder is flushed.
TEST(Steps, TheNewChartIsFlushedThenNamedThenItsFolderFlushed) {
    if (!has_strace()) GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
    temp_folder logs{"smf2bmson_log_"};
    job_folder f(10);
    // Without input, the run ends at the wait for Enter with status 1.
    ASSERT_EQ(traced(f, logs.dir / "out.txt", logs.dir / "trace.txt", {}), 1 << 8);
    EXPECT_NE(contents(f.dir / "out.bmson"), "old chart");
    EXPECT_EQ(names_in(f.dir), f.files);
    const std::vector<std::string> calls = calls_in(logs.dir / "trace.txt");
    const std::string dir = f.dir.string();
    // The new file: unnamed (shown as "#N (deleted)") or of the program's own temporary name.
    const std::size_t file_flush = std::min(find_call(calls, 0, "fsync(", dir + "/#"),
                                            find_call(calls, 0, "fsync(", ".smf2bmson-"));
    const std::size_t renamed = find_call(calls, 0, "rename", "\"out.bmson\"");
    const std::size_t folder_flush = find_call(calls, renamed, "fsync(", "<" + dir + ">)");
    std::string all;
    for (const std::string& c : calls) all += c + "\n";
    EXPECT_LT(file_flush, renamed) << all;
    EXPECT_LT(renamed, calls.size()) << all;
    EXPECT_LT(folder_flush, calls.size()) << all;
}

// An interrupt that comes while the new chart is flushed (the last moment before it takes the
// old one's place) still keeps the old chart.
TEST(Steps, InterruptDuringTheFlushKeepsTheOldChart) {
    if (!has_strace()) GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
    temp_folder logs{"smf2bmson_log_"};
    job_folder f(10);
    int status = traced(f, logs.dir / "out.txt", logs.dir / "trace.txt",
                        {"-e", "inject=fsync:signal=SIGINT:when=1"});
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(contents(f.dir / "out.bmson"), "old chart");
    EXPECT_EQ(names_in(f.dir), f.files);
    const std::string printed = contents(logs.dir / "out.txt");
    const std::string line = "変換を中断しました。出力ファイル out.bmson は元のままです\n";
    ASSERT_GE(printed.size(), line.size());
    EXPECT_EQ(printed.substr(printed.size() - line.size()), line);
}

// The starter job, a new file, is flushed, then named, then its folder is flushed.
TEST(Steps, TheStarterJobIsFlushedThenNamedThenItsFolderFlushed) {
    if (!has_strace()) GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
    temp_folder logs{"smf2bmson_log_"};
    job_folder f(10);
    traced(f, logs.dir / "out.txt", logs.dir / "trace.txt", {}, "song.mid");
    ASSERT_TRUE(fs::exists(f.dir / "song.json"));
    const std::vector<std::string> calls = calls_in(logs.dir / "trace.txt");
    const std::string dir = f.dir.string();
    const std::size_t named = std::min(find_call(calls, 0, "linkat(", "\"song.json\""),
                                       find_call(calls, 0, "rename", "\"song.json\""));
    std::string all;
    for (const std::string& c : calls) all += c + "\n";
    ASSERT_LT(named, calls.size()) << all;
    EXPECT_LT(find_call(calls, 0, "fsync(", dir + "/"), named) << all;
    EXPECT_LT(find_call(calls, named, "fsync(", "<" + dir + ">)"), calls.size()) << all;
}

} // namespace
