// On Windows a program dragged onto or double-clicked gets a console window of its own, the
// only process in it; then the page is opened with the default browser. Started from a
// command prompt (more processes share the console) or with redirected input, as the tests
// do, nothing is opened.
#include "sys.hpp"

#include <windows.h>

#include <shellapi.h>

namespace sys {

namespace {

std::wstring wide(const std::string& s) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

} // namespace

void open_page(const std::string& path) {
    DWORD ids[2];
    DWORD mode = 0;
    if (::GetConsoleProcessList(ids, 2) != 1) return;
    if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
    // A browser that does not start is no failure: the path is printed all the same.
    ::ShellExecuteW(nullptr, L"open", wide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace sys
