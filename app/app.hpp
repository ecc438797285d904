// The converter's run: loads the job, converts, writes the chart and prints the console texts;
// failures go to the one handler of app/console.hpp.
#pragma once

#include "console.hpp"

#include <string>
#include <vector>

namespace app {

// Runs the whole program on its arguments (UTF-8, the program's name first) and returns the
// exit status.
int run(const std::vector<std::string>& args, console& con);

} // namespace app
