// Child processes on Windows: CreateProcessW with the arguments in UTF-16, and the input and
// the output going through files, so that no pipe can fill up and stall either side.
#include "run_process.hpp"

#include "../sys/sys.hpp"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace e2e {

namespace {

std::wstring widen(const std::string& text) {
    std::optional<std::wstring> wide = sys::utf16(text);
    if (!wide) throw std::runtime_error("an argument is not UTF-8");
    return *wide;
}

// The argument quoted so that the child's command-line parsing gives it back unchanged:
// backslashes are doubled only where a quote follows them.
std::wstring quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t ch : arg) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += ch;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

struct handle_guard {
    HANDLE h = nullptr;
    ~handle_guard() {
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// A new empty file in the temporary folder, made under a name no other process has taken,
// and removed again when the object ends.
struct temp_file {
    std::filesystem::path path;
    temp_file() {
        wchar_t name[MAX_PATH];
        if (!::GetTempFileNameW(std::filesystem::temp_directory_path().c_str(), L"s2b", 0, name))
            throw std::runtime_error("GetTempFileNameW failed");
        path = name;
    }
    ~temp_file() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// The file opened as a handle the child inherits.
HANDLE inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW failed");
    return h;
}

} // namespace

process_result run_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::filesystem::path& cwd,
                           const std::optional<std::string>& input) {
    temp_file in_file;
    temp_file out_file;
    temp_file err_file;
    if (input) std::ofstream(in_file.path, std::ios::binary) << *input;

    // The program's path is made absolute here: the child starts in another folder.
    const std::wstring program = std::filesystem::absolute(exe).wstring();
    std::wstring command = quote(program);
    for (const std::string& a : args) command += L" " + quote(widen(a));

    // Without `input`, the child gets no standard input at all.
    handle_guard in{input ? inheritable(in_file.path, GENERIC_READ, OPEN_EXISTING) : nullptr};
    handle_guard out{inheritable(out_file.path, GENERIC_WRITE, TRUNCATE_EXISTING)};
    handle_guard err{inheritable(err_file.path, GENERIC_WRITE, TRUNCATE_EXISTING)};

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.h;
    si.hStdOutput = out.h;
    si.hStdError = err.h;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          cwd.c_str(), &si, &pi))
        throw std::runtime_error("CreateProcessW failed");
    handle_guard process{pi.hProcess};
    handle_guard thread{pi.hThread};
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);

    process_result r;
    // Codes from 0xC0000000 on are the system's: the process crashed or was killed.
    r.status = code >= 0xC0000000 ? -1 : int(code);
    for (HANDLE* h : {&out.h, &err.h}) {
        ::CloseHandle(*h);
        *h = nullptr;
    }
    std::ifstream f(out_file.path, std::ios::binary);
    r.out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    std::ifstream e(err_file.path, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return r;
}

} // namespace e2e
