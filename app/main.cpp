/*
 * Passes the arguments to the converter's run and exits with its status.
 */
#include "app.hpp"

int main(int argc, char** argv) {
    // Must outlive the run, which borrows `con`.
    app::system_console sc;
    return app::run(app::program_args(argc, argv), sc.con);
}
