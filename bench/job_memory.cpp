// The memory that reading a job file takes, for the dense shapes of tests/memory_test.cpp: each
// job is written with the shape as "info"'s payload and read in a fresh process, which prints
// its peak of address space above what it held before reading, against the bound of 16 times
// the file's size plus 64 MiB. Prints figures; it never fails on a size.
//
//   job_memory [MIB]      jobs of MIB MiB each (default 50)
#include "../job/job.hpp"
#include "../sys/sys.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double mib = 1 << 20;

// A figure of /proc/self/status in bytes ("VmSize", "VmPeak", "VmHWM").
double status_bytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atof(line.c_str() + field.size() + 1) * 1024;
    return 0;
}

// In the fresh process: reads the job and prints its peak above the address space at rest.
int read_one(const char* path) {
    const double rest = status_bytes("VmSize"), rest_resident = status_bytes("VmRSS");
    try {
        job::file j = job::load_job(path);
        json::value info = job::job_info(j);
        std::printf("%9.1f %9.1f", (status_bytes("VmPeak") - rest) / mib,
                    (status_bytes("VmHWM") - rest_resident) / mib);
    } catch (const sys::failure& e) {
        std::printf("%9s %9s  %s", "refused", "", e.what());
    }
    return 0;
}

struct shape {
    const char* name;
    std::string unit; // repeated, comma-separated; empty: one long string
    char open = '[';  // around the units
};

std::string job_text(const shape& s, std::size_t size) {
    std::string text = "{\"info\": {\"payload\": ";
    const std::size_t room = size - text.size() - 2;
    if (s.unit.empty()) {
        text += '"' + std::string(room - 2, 'x') + '"';
    } else {
        text += s.open;
        for (std::size_t n = 0; (n + 1) * (s.unit.size() + 1) + 1 < room; ++n)
            text += (n ? "," : "") + s.unit;
        text += s.open == '{' ? '}' : ']';
    }
    return text + "}}";
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read") return read_one(argv[2]);
    const std::size_t size = std::size_t((argc > 1 ? std::atof(argv[1]) : 50) * mib);
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    const std::vector<shape> shapes = {
        {"numbers", "0"},
        {"minus zeros", "-0"},
        {"long integers", std::string(400, '7')},
        {"empty arrays", "[]"},
        {"empty objects", "{}"},
        {"empty strings", "\"\""},
        {"small objects", "{\"a\":0}"},
        {"one member again", "\"a\":1", '{'},
        {"one long string", ""},
        {"arrays of one number", "[0]"},
        {"deep nests", deep},
    };
    const std::string path = "/tmp/smf2bmson_job_memory_" + std::to_string(::getpid()) + ".json";
    std::printf("job of %.1f MiB, bound 16 x size + 64 MiB = %.1f MiB\n", double(size) / mib,
                (16.0 * double(size) + 64 * mib) / mib);
    std::printf("%-22s %9s %9s\n", "shape", "peak MiB", "RSS MiB");
    for (const shape& s : shapes) {
        std::ofstream(path, std::ios::binary) << job_text(s, size);
        std::printf("%-22s ", s.name);
        std::fflush(stdout);
        if (pid_t pid = ::fork(); pid == 0) {
            ::execl("/proc/self/exe", argv[0], "--read", path.c_str(), nullptr);
            ::_exit(127);
        } else {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        std::printf("\n");
    }
    std::remove(path.c_str());
}
