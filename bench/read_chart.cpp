// Reads a bmson chart with the chart reader, as bmson-preview reads it, and prints how long it
// took and how fast the text went: the reader's own figure, without checks or page.
//
//     read_chart CHART.bmson [REPEAT]
#include "../chart/chart.hpp"
#include "../sys/sys.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: read_chart CHART.bmson [REPEAT]\n");
        return 2;
    }
    const int repeat = argc > 2 ? std::atoi(argv[2]) : 1;
    try {
        for (int i = 0; i < repeat; ++i) {
            sys::file_reader file(argv[1], "譜面ファイル");
            std::uint64_t bytes = 0;
            auto begin = std::chrono::steady_clock::now();
            chart::bmson c = chart::read_bmson(
                [&](char* to, std::size_t room) {
                    std::size_t n = file.read(to, room);
                    bytes += n;
                    return n;
                },
                argv[1]);
            double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            std::printf("read %zu notes, %.1f MB in %.2f s: %.0f MB/s\n", c.notes.size(),
                        double(bytes) / 1e6, s, double(bytes) / 1e6 / s);
        }
    } catch (const sys::failure& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
