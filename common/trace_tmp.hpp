/*
 * Prints labelled elapsed milliseconds to stderr if the environment asks.
 */
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
inline void trace_point(const char* what) {
    static const bool on = std::getenv("SMF2BMSON_TRACE") != nullptr;
    if (!on) return;
    // The clock starts at the first traced call, which prints about zero.
    static const auto t0 = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%s %.1f\n", what, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}
