// The one exception type of a run: whatever goes wrong is thrown as a failure carrying the
// one-line description that the user sees. Every library throws it, and the programs' one
// failure handler (sys::guarded) prints it.
#pragma once

#include <stdexcept>
#include <string>

namespace common {

struct failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace common
