// bmson-preview: checks a bmson chart and writes a page that shows it, beside the chart.
#include "../sys/sys.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
    sys::system_console sc;
    std::vector<std::string> args = sys::program_args(argc, argv);
    text::sink out(sc.con.write, sc.con.newline);
    return sys::guarded(
        sc.con, [&] { bmson_preview::preview_chart(args, out); }, [&] { out.flush(); });
}
