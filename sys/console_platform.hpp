// What the console needs of each system: one file per system implements these.
#pragma once

#include "sys.hpp"

namespace sys {

// Sets the console up for the program's text; `restore` gives the user's console back as it
// was when the program ends.
void set_up(system_console& sc);
void restore(system_console& sc);

} // namespace sys
