// The system layer's interrupts, secrets and private file on POSIX systems: nested interrupt
// windows (a chart written while the live view runs), and the file that carries the live
// view's address to the browser.
#include "sys/sys.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An interrupt that came before an inner window opened is the outer one's: the inner window's
// close lets the program go on, and the outer one ends it.
void outer_interrupt_then_inner_window() {
    sys::interrupt_window outer;
    std::raise(SIGINT);
    { sys::interrupt_window inner; }
    std::fprintf(stderr, "still here with %d\n", sys::interrupted());
    outer.close();
    std::_Exit(0);
}

// An interrupt inside an inner window was not acted on by the outer one: it ends the program
// at the inner window's close.
void interrupt_in_inner_window() {
    sys::interrupt_window outer;
    {
        sys::interrupt_window inner;
        std::raise(SIGTERM);
    }
    std::_Exit(0);
}

// Once the outermost window closes, interrupts end the program again.
void interrupt_after_the_windows() {
    {
        sys::interrupt_window outer;
        sys::interrupt_window inner;
    }
    std::fprintf(stderr, "closed\n");
    std::raise(SIGINT);
    std::_Exit(0);
}

// An inner window's close leaves the outer one catching interrupts.
void interrupt_after_an_inner_window() {
    sys::interrupt_window outer;
    { sys::interrupt_window inner; }
    std::raise(SIGINT);
    std::fprintf(stderr, "marked %d\n", sys::interrupted());
    outer.close();
    std::_Exit(0);
}

// Held interrupts wait for the hold's end, and are then marked by the open window.
void held_interrupt() {
    sys::interrupt_window window;
    {
        sys::interrupt_hold hold;
        std::raise(SIGINT);
        std::fprintf(stderr, "held %d\n", sys::interrupted());
    }
    std::fprintf(stderr, "marked %d\n", sys::interrupted());
    std::_Exit(0);
}

} // namespace

TEST(InterruptWindows, AnOuterInterruptIsLeftToTheOuterWindow) {
    EXPECT_EXIT(outer_interrupt_then_inner_window(), testing::KilledBySignal(SIGINT),
                "still here with " + std::to_string(SIGINT));
}

TEST(InterruptWindows, AnInterruptInsideAnInnerWindowEndsTheProgramAtItsClose) {
    EXPECT_EXIT(interrupt_in_inner_window(), testing::KilledBySignal(SIGTERM), "");
}

TEST(InterruptWindows, AfterAnInnerWindowTheOuterOneStillCatches) {
    EXPECT_EXIT(interrupt_after_an_inner_window(), testing::KilledBySignal(SIGINT),
                "marked " + std::to_string(SIGINT));
}

TEST(InterruptWindows, AfterTheOutermostWindowInterruptsEndTheProgram) {
    EXPECT_EXIT(interrupt_after_the_windows(), testing::KilledBySignal(SIGINT), "closed");
}

TEST(InterruptWindows, AHeldInterruptIsMarkedWhenTheHoldEnds) {
    EXPECT_EXIT(held_interrupt(), testing::ExitedWithCode(0),
                "held 0\nmarked " + std::to_string(SIGINT));
}

TEST(RandomHex, LowerCaseHexOfTheSizeAskedAndNeverTheSame) {
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        std::optional<std::string> t = sys::random_hex(32);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->size(), 64u);
        EXPECT_EQ(t->find_first_not_of("0123456789abcdef"), std::string::npos) << *t;
        seen.insert(*t);
    }
    EXPECT_EQ(seen.size(), 4u);
    // Beyond what the system gives in one call.
    EXPECT_EQ(sys::random_hex(300)->size(), 600u);
}

TEST(PrivateFile, ReadableByTheUserAloneAndRemovedWithItsFolder) {
    std::string path;
    {
        sys::private_file f("smf2bmson-test", "open.html", "<p>hello</p>\n");
        path = f.path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::path(path).filename(), "open.html");
        EXPECT_EQ(fs::path(path).parent_path().filename().string().rfind("smf2bmson-test-", 0), 0u);
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "<p>hello</p>\n");
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        f.remove();
        EXPECT_TRUE(f.path().empty());
        EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
    }
    {
        sys::private_file f("smf2bmson-test", "open.html", "x");
        path = f.path();
        ASSERT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
}
