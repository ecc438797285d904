// Child processes on POSIX systems: fork and exec, with the input and the output going through
// files, so that no pipe can fill up and stall either side.
#include "run_process.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

// A new empty file in the temporary folder, removed again when the object ends.
struct temp_file {
    std::string path;
    temp_file() {
        path = (std::filesystem::temp_directory_path() / "smf2bmson-e2e-XXXXXX").string();
        int fd = ::mkstemp(path.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(fd);
    }
    ~temp_file() { ::unlink(path.c_str()); }
};

} // namespace

process_result run_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::filesystem::path& cwd,
                           const std::optional<std::string>& input) {
    temp_file in_file;
    temp_file out_file;
    temp_file err_file;
    if (input) std::ofstream(in_file.path, std::ios::binary) << *input;

    std::vector<std::string> argv_text{exe.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Everything the child needs is prepared before fork, so that it only makes system calls.
    const std::string dir = cwd.string();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = input ? ::open(in_file.path.c_str(), O_RDONLY) : -1;
        int out = ::open(out_file.path.c_str(), O_WRONLY | O_TRUNC);
        int err = ::open(err_file.path.c_str(), O_WRONLY | O_TRUNC);
        if (out < 0 || err < 0 || (input && in < 0) || ::chdir(dir.c_str()) != 0) ::_exit(126);
        if (input) {
            ::dup2(in, 0);
            ::close(in);
        } else {
            ::close(0);
        }
        ::dup2(out, 1);
        ::close(out);
        ::dup2(err, 2);
        ::close(err);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");

    process_result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::ifstream f(out_file.path, std::ios::binary);
    r.out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    std::ifstream e(err_file.path, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return r;
}

} // namespace e2e
