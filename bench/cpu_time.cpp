// Runs a program and writes its peak resident set size (KiB) and its CPU time (user + system, of
// all its threads, in microseconds) to a file. GNU time gives the CPU time in steps of 10 ms,
// which at a million notes (about 150 ms a run) is a step of 7%: too coarse to compare two
// builds whose difference is of that size. The system keeps it to the nanosecond.
//
//   cpu_time OUT PROGRAM [ARGS...]
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: cpu_time OUT PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("cpu_time: fork");
        return 1;
    }
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror("cpu_time: exec");
        ::_exit(127);
    }
    int status = 0;
    rusage use{};
    if (::wait4(child, &status, 0, &use) != child) {
        std::perror("cpu_time: wait");
        return 1;
    }
    const auto us = [](const timeval& t) { return (long long)t.tv_sec * 1000000 + t.tv_usec; };
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr || std::fprintf(out, "%ld %lld\n", use.ru_maxrss, us(use.ru_utime) + us(use.ru_stime)) < 0 ||
        std::fclose(out) != 0) {
        std::perror("cpu_time: out");
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
