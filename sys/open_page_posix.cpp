// Elsewhere than on Windows the program is started from a terminal, which shows the page's
// path: nothing is opened.
#include "sys.hpp"

namespace sys {

void open_page(const std::string&) {}

} // namespace sys
