// What each fuzzer does with one input, shared by the fuzzers and by the test that replays
// the inputs they found. Each returns how the input ended: the failure's description, or an
// empty text for a result. A broken round trip throws std::logic_error, which the fuzzer
// reports as a crash and the test as a failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

// The MIDI reader and the whole walk, with fixed lane tables and six sound channels, into a
// document written to a sink that discards it.
std::string midi_walk(std::span<const std::uint8_t> data);

// The job reader and every job accessor on the job held in memory.
std::string job(std::span<const std::uint8_t> data);

// Any text the reader accepts is written, read back to the same value, and written again to
// the same text.
std::string json_round_trip(std::span<const std::uint8_t> data);

} // namespace fuzz
