// The live view's Windows build, run under Wine here: bmson-preview.exe started on a job
// serves the page on the loopback address, a request with the printed address gets it and
// a sound of the chart's folder, and one without the token or for another host does not.
#include "smf_bytes.hpp"
#include "temp_folder.hpp"

// Boost 1.74's awaitable.hpp, which the headers below reach, uses std::exchange.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

// After Asio, which brings winsock2.h before it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;

struct response {
    int status = 0;
    std::string body;
};

response get(std::uint16_t port, const std::string& target, const std::string& host) {
    net::io_context io;
    net::ip::tcp::socket s(io);
    s.connect({net::ip::address_v4::loopback(), port});
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, host);
    req.keep_alive(false);
    http::write(s, req);
    boost::beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    return {int(res.result_int()), res.body()};
}

// The program, started in the folder with its output going to a file; ended with the test.
struct child {
    PROCESS_INFORMATION pi{};
    HANDLE out = INVALID_HANDLE_VALUE;
    ~child() {
        if (pi.hProcess) {
            ::TerminateProcess(pi.hProcess, 1);
            ::WaitForSingleObject(pi.hProcess, 5000);
            ::CloseHandle(pi.hProcess);
            ::CloseHandle(pi.hThread);
        }
        if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    }
};

TEST(LiveWindows, TheExeServesThePageOnTheLoopbackAddress) {
    temp_folder dir("live-win-");
    std::ofstream(dir.dir / "job.json")
        << R"({"midi_file": "song.mid", "bmson_file": "song.bmson", "wav_files": ["a.wav"],
              "keys_count": [7], "keys_offset_in": [60], "keys_offset_out": [1],
              "bgm_flag": [0], "info": {"title": "live"}})";
    std::ofstream(dir.dir / "a.wav", std::ios::binary) << "RIFF sound";
    std::ofstream(dir.dir / "song.mid", std::ios::binary) << smf::text(
        smf::file(480, {smf::cat({smf::note_on(0, 0, 60, 100), smf::note_on(480, 0, 62, 100),
                                  smf::end_of_track()})}));

    const std::filesystem::path out_path = dir.dir / "out.txt";
    child c;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    c.out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(c.out, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = c.out;
    si.hStdError = c.out;
    const std::wstring program = std::filesystem::absolute(BMSON_PREVIEW_EXE).wstring();
    std::wstring command = L"\"" + program + L"\" job.json";
    ASSERT_TRUE(::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, dir.dir.c_str(), &si, &c.pi));

    // The address, once the first conversion is printed.
    std::string text, address;
    for (int i = 0; i < 300 && text.find("更新しました") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = contents(out_path);
    }
    const std::string prefix = "ライブビュー: http://127.0.0.1:";
    const std::size_t at = text.find(prefix);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t colon = at + prefix.size();
    const std::size_t slash = text.find('/', colon);
    const std::uint16_t port = std::uint16_t(std::stoi(text.substr(colon, slash - colon)));
    const std::string target = text.substr(slash, text.find('\r', slash) - slash);
    const std::string host = "127.0.0.1:" + std::to_string(port);

    const response page = get(port, target, host);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.starts_with("<!DOCTYPE html>")) << page.body.substr(0, 100);
    EXPECT_NE(page.body.find("<title>live - bmson-preview</title>"), std::string::npos);
    EXPECT_EQ(get(port, "/", host).status, 403);
    EXPECT_EQ(get(port, target, "attacker.example:" + std::to_string(port)).status, 403);
    EXPECT_EQ(get(port, target + "sound/..%2Fjob.json", host).status, 404);
    // A sound inside the chart's folder, as the system names the file and the folder.
    const response sound = get(port, target + "sound/a.wav", host);
    EXPECT_EQ(sound.status, 200);
    EXPECT_EQ(sound.body, "RIFF sound");
    EXPECT_TRUE(std::filesystem::exists(dir.dir / "song.bmson"));
}

} // namespace
