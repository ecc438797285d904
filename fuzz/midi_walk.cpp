/*
 * Hands each libFuzzer input to the shared MIDI target, ignoring its text.
 */
#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::midi_walk({data, size});
    return 0;
}
