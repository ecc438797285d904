/*
 * Hands each libFuzzer input to the shared job target, ignoring its text.
 */
#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::job({data, size});
    return 0;
}
