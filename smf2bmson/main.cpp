/*
 * Runs the converter and returns its exit status.
 */
#include "run.hpp"

int main(int argc, char** argv) {
    // Must outlive the run, which borrows `con`.
    sys::system_console sc;
    return smf2bmson::run(sys::program_args(argc, argv), sc.con);
}
