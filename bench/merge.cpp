// The merge of a MIDI file's tracks alone, on one thread: nanoseconds per event of the merged
// stream, reading each event and nothing more. The file is read and checked first, outside the
// timing.
//
//   merge FILE.mid [--rounds N]      (default 5 rounds; prints the best, median and worst)
//
// Under `valgrind --tool=callgrind` run it with --rounds 1: its instruction count divided by
// the events is the merge's cost per event whatever the machine's load (the read and the check
// are counted too; compare with --rounds 0, which only reads and checks).
#include "midi/merge.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// CPU time of this thread, which the machine's other work disturbs least.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--rounds")) {
        std::cerr << "usage: merge FILE.mid [--rounds N]\n";
        return 2;
    }
    const int rounds = argc == 4 ? std::atoi(argv[3]) : 5;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "merge: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const midi::file f = midi::parse(std::move(bytes), argv[1]);

    std::vector<double> wall_ns, cpu_ns;
    std::uint64_t events = 0, sum = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto s = std::chrono::steady_clock::now();
        const double c = thread_seconds();
        midi::stream st = midi::open_stream(f);
        midi::event e;
        std::uint64_t n = 0;
        while (midi::next(st, e)) {
            ++n;
            sum += std::uint64_t(e.tick) ^ e.track; // keeps the events read
        }
        const double cpu = thread_seconds() - c;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - s).count();
        events = n;
        wall_ns.push_back(wall * 1e9 / double(std::max<std::uint64_t>(n, 1)));
        cpu_ns.push_back(cpu * 1e9 / double(std::max<std::uint64_t>(n, 1)));
    }
    std::cout << "events " << events << "  tracks " << f.tracks.size() << "  rounds " << rounds
              << "  (check " << (sum & 1) << ")\n";
    if (rounds == 0) return 0;
    std::sort(wall_ns.begin(), wall_ns.end());
    std::sort(cpu_ns.begin(), cpu_ns.end());
    const auto line = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-4s ns/event  best %6.2f  median %6.2f  worst %6.2f\n", what, v.front(),
                    v[(v.size() - 1) / 2], v.back());
    };
    line("wall", wall_ns);
    line("cpu", cpu_ns);
}
