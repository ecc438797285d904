// Runs a program with transparent huge pages off for it and what it starts, as a system set to
// "never" would have them, whatever the system's setting: the benchmark's way of measuring
// both settings on one machine without changing it for everybody.
//
//   no_thp PROGRAM [ARGS...]
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: no_thp PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    if (::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("no_thp: prctl");
        return 1;
    }
    ::execvp(argv[1], argv + 1);
    std::perror("no_thp: exec");
    return 127;
}
