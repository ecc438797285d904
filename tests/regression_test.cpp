// Every input a fuzzer ever found (a crash, a leak, undefined behaviour, a hang or too much
// memory) ends now with a chart or a description. The sanitized build replays them as well.
#include "../fuzz/targets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

using target = std::string (*)(std::span<const std::uint8_t>);

void replay(const char* folder, target run) {
    int count = 0;
    for (const auto& e : fs::directory_iterator(fs::path(REGRESSION_DIR) / folder)) {
        if (!e.is_regular_file() || e.path().filename() == ".gitkeep") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        EXPECT_NO_THROW(run(bytes));
        ++count;
    }
    ::testing::Test::RecordProperty("inputs", count);
}

TEST(Regression, Midi) {
    replay("midi", fuzz::midi_walk);
}
TEST(Regression, Job) {
    replay("job", fuzz::job);
}
TEST(Regression, Json) {
    replay("json", fuzz::json_round_trip);
}

} // namespace
