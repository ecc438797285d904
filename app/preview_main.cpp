// bmson-preview: checks a bmson chart and writes a page that shows it, beside the chart.
#include "console.hpp"
#include "preview.hpp"

int main(int argc, char** argv) {
    app::system_console sys;
    std::vector<std::string> args = app::program_args(argc, argv);
    return app::guarded(sys.con, [&](json::sink& out) { app::preview_chart(args, out); });
}
