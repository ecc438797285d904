// Dense job files under an address-space limit of 16 times their size plus 64 MiB above what
// the process holds at rest: each is read in a child process, which either holds the right
// value or was refused with a description, and is never killed or out of memory; its peak of
// address space stays within the reading's cost that the reader judged the text by. Pipes take
// address space as their data come, within the read limit.
#include "../job/job.hpp"
#include "../json/json.hpp"
#include "../sys/sys.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t mib = std::size_t(1) << 20;

// The process's address space now, from Linux's /proc; 0 where there is none.
std::size_t address_space() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * std::size_t(::sysconf(_SC_PAGESIZE));
}

// The process's highest address space so far; a child starts from what it holds.
std::size_t peak_address_space() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmPeak:")) return std::stoul(line.substr(7)) * 1024;
    return 0;
}

enum outcome {
    right = 0,
    wrong = 1,
    refused = 2,
    out_of_memory = 3,
    other_failure = 4,
    over_cost = 5
};

// Runs fn in a child limited to `limit` bytes of address space more than it holds, and
// returns its outcome.
template <class Fn> outcome limited(std::size_t limit, Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        const rlim_t most = address_space() + limit;
        rlimit r{most, most};
        if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(other_failure);
        try {
            ::_exit(fn());
        } catch (const std::bad_alloc&) {
            ::_exit(out_of_memory);
        } catch (...) {
            ::_exit(other_failure);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? outcome(WEXITSTATUS(status)) : outcome(-WTERMSIG(status));
}

// A pipe whose writer, a child process, writes `size` bytes of `text` repeated, or without
// end where `size` is 0; read through its name in /proc.
struct pipe_from_child {
    int ends[2] = {-1, -1};
    pid_t writer = -1;
    pipe_from_child(const std::string& text, std::size_t size) {
        if (::pipe(ends) != 0) return;
        writer = ::fork();
        if (writer == 0) {
            ::close(ends[0]);
            std::string block;
            while (block.size() < mib) block += text;
            for (std::size_t left = size; size == 0 || left > 0;) {
                std::size_t n = size == 0 ? block.size() : std::min(left, block.size());
                ssize_t done = ::write(ends[1], block.data(), n);
                if (done <= 0) break;
                left -= std::size_t(done);
            }
            ::_exit(0);
        }
        ::close(ends[1]);
    }
    ~pipe_from_child() {
        ::close(ends[0]);
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(ends[0]); }
};

struct dense_case {
    const char* name;
    std::string unit; // repeated, comma-separated, to fill the payload
    char open, close; // around the units; 0 for a single unit
    bool refused;     // too dense for the budget
    std::function<bool(const json::value&, std::size_t)> check; // the payload, of n units
};

// All n items equal to the value of `unit`.
auto all_items(const std::string& unit) {
    return [unit](const json::value& v, std::size_t n) {
        json::value one = json::read_json(unit, "unit");
        if (v.items().size() != n) return false;
        for (const json::value& item : v.items())
            if (!(item == one)) return false;
        return true;
    };
}

// Reads the job in a child limited to `limit` bytes of address space more than it holds,
// which is to take no more than `cost` at its peak.
outcome read_limited(const std::string& path, const dense_case& c, std::size_t n, std::size_t limit,
                     std::size_t cost) {
    return limited(limit, [&] {
        const std::size_t rest = address_space();
        try {
            job::file j = job::load_job(path);
            json::value info = job::job_info(j);
            const json::value* payload = json::find(info, "payload");
            if (peak_address_space() > rest + cost) return over_cost;
            return payload && c.check(*payload, n) ? right : wrong;
        } catch (const sys::failure& e) {
            return std::string(e.what()).find("が大きすぎます（") != std::string::npos
                       ? refused
                       : other_failure;
        }
    });
}

TEST(Memory, PipesTakeRoomAsTheirDataCome) {
    if (address_space() == 0) GTEST_SKIP() << "no /proc/self/statm";
    // A small job from a pipe needs no more than from a file.
    const std::string job = "{\"info\": {\"payload\": \"" + std::string(1000, 'x') + "\"}}";
    pipe_from_child small(job, job.size());
    EXPECT_EQ(limited(200 * mib,
                      [&] {
                          job::file j = job::load_job(small.path());
                          return json::find(job::job_info(j), "payload")->str().size() == 1000
                                     ? right
                                     : wrong;
                      }),
              right);
    // One of exactly the read limit is whole; one without end is refused one byte past it,
    // having held no more than the limit.
    pipe_from_child whole("x", sys::max_read), endless("x", 0);
    EXPECT_EQ(sys::read_file(whole.path(), "MIDIファイル").size(), sys::max_read);
    EXPECT_EQ(limited(sys::max_read + 64 * mib,
                      [&] {
                          try {
                              sys::read_file(endless.path(), "MIDIファイル");
                          } catch (const sys::failure& e) {
                              return e.what() == "MIDIファイル " + endless.path() +
                                                     " を読めません: ファイルが大きすぎます"
                                         ? refused
                                         : wrong;
                          }
                          return wrong;
                      }),
              refused);
}

TEST(Memory, DenseJobsFitOrAreRefused) {
    if (address_space() == 0) GTEST_SKIP() << "no /proc/self/statm";
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    const std::string long_integer(400, '7');
    const std::vector<dense_case> cases = {
        {"numbers", "0", '[', ']', false, all_items("0")},
        {"minus zeros", "-0", '[', ']', false, all_items("-0")},
        {"long integers", long_integer, '[', ']', false, all_items(long_integer)},
        {"empty arrays", "[]", '[', ']', false, all_items("[]")},
        {"empty objects", "{}", '[', ']', false, all_items("{}")},
        {"empty strings", "\"\"", '[', ']', false, all_items("\"\"")},
        {"small objects", "{\"a\":0}", '[', ']', false, all_items("{\"a\":0}")},
        {"one member again and again", "\"a\":1", '{', '}', false,
         [](const json::value& v, std::size_t) {
             return v.members().size() == 1 && json::is_one(*json::find(v, "a"));
         }},
        {"one long string", "x", 0, 0, false,
         [](const json::value& v, std::size_t n) {
             return v.str().size() == n - 2 &&
                    v.str().find_first_not_of('x') == std::string_view::npos;
         }},
        {"arrays of one number", "[0]", '[', ']', false, all_items("[0]")},
        {"deep nests", deep, '[', ']', true, {}},
    };
    temp_folder tmp{"smf2bmson_memory_"};
    const std::string path = (tmp.dir / "job.json").string();
    for (const dense_case& c : cases) {
        // Past a few MiB the 64 MiB no longer hide what each byte costs.
        const std::size_t size = (c.refused ? 8 : 4) * mib;
        std::string text = "{\"info\": {\"payload\": ";
        std::size_t room = size - text.size() - 2, n = 0;
        if (c.open == 0) {
            text += '"';
            text.append(room - 2, 'x');
            text += '"';
            n = room;
        } else {
            text += c.open;
            for (; (n + 1) * (c.unit.size() + 1) + 1 < room; ++n) {
                if (n > 0) text += ',';
                text += c.unit;
            }
            text += c.close;
        }
        text += "}}";
        std::ofstream(path, std::ios::binary) << text;
        outcome got =
            read_limited(path, c, n, 16 * text.size() + 64 * mib, json::reading_cost(text));
        EXPECT_EQ(got, c.refused ? refused : right) << c.name;
    }
}

} // namespace
