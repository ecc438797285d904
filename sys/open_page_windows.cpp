// On Windows a program dragged onto or double-clicked gets a console window of its own, the
// only process in it; then the page is opened with the default browser. Started from a
// command prompt (more processes share the console) or with redirected input, as the tests
// do, nothing is opened.
#include "sys.hpp"

#include <windows.h>

#include <shellapi.h>

namespace sys {

void open_page(const std::string& path) {
    DWORD ids[2];
    DWORD mode = 0;
    if (::GetConsoleProcessList(ids, 2) != 1) return;
    if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
    std::optional<std::wstring> wide = utf16(path);
    // A browser that does not start is no failure: the path is printed all the same.
    if (wide) ::ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace sys
