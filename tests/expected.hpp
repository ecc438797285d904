// What several test files expect alike.
#pragma once

#include "../sys/sys.hpp"

#include <string>

namespace expected {

// The chart of an empty info, no sound files, resolution 120, a Set Tempo of 400000 at 0 and
// a 4/4 song that ends at 960.
inline const std::string worked_chart = R"({
  "bpm_events": [
    {
      "bpm": 150.0,
      "y": 0
    }
  ],
  "info": {
    "init_bpm": 150.0,
    "resolution": 120
  },
  "lines": [
    {
      "y": 480.0
    },
    {
      "y": 960.0
    }
  ],
  "sound_channels": [],
  "version": "1.0.0"
})";

// The description of the failure that fn throws.
template <class Fn> std::string failure_of(Fn fn) {
    try {
        fn();
    } catch (const sys::failure& e) {
        return e.what();
    }
    return "(no failure)";
}

} // namespace expected
