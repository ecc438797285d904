// The real program killed or interrupted while it writes a large chart: the chart is always the
// old or the complete new one, no other file stays in its folder, and an interrupt stops the
// write, says so in one line and ends the program as the signal does.
#include "smf_bytes.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

TEST(Killed, the_chart_is_old_or_new_and_nothing_else_stays) {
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

TEST(Interrupted, the_write_stops_and_the_chart_stays) {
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

} // namespace
