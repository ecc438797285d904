// smf2bmson's run: loads the job, converts, writes the chart and prints the console texts;
// failures go to the one handler of the system layer.
#pragma once

#include "../sys/sys.hpp"

#include <string>
#include <vector>

namespace smf2bmson {

// Runs the whole program on its arguments (UTF-8, the program's name first) and returns the
// exit status.
int run(const std::vector<std::string>& args, sys::console& con);

} // namespace smf2bmson
