#include "run.hpp"

#include "../chart/chart.hpp"
#include "../common/failure.hpp"
#include "../job/job.hpp"
#include "texts.hpp"

namespace smf2bmson {

namespace {

void convert_job(const std::vector<std::string>& args, json::sink& out, const sys::console& con) {
    if (args.size() < 2) throw common::failure(std::string(no_job));
    // An option that names no file asks how the program is used; the run still ends as
    // every run does, with the prompt and the wait.
    if (job::asks_usage(args[1]) && !sys::file_exists(args[1])) {
        out.append(usage);
        out.append(out.newline());
        return;
    }
    job::file j = job::load_job(args[1]);
    chart::document doc = job::to_document(j, out);

    const std::string bmson_path = job::string_key(j, "bmson_file");
    const sys::render_fn render = [&](const sys::emit_fn& emit) {
        chart::write_pieces(doc, sys::file_newline, emit);
    };
    // The echo is the file's text itself: the console's line breaks are the file's on every
    // system.
    out.flush();
    job::with_path_hint(bmson_path,
                        [&] { sys::replace_file(bmson_path, render, con.write, con.fd); });
    for (std::string_view line : {std::string_view(), sys::separator}) {
        out.append(line);
        out.append(out.newline());
    }
    out.append(sys::written);
    out.append(bmson_path);
    out.append(out.newline());
}

} // namespace

int run(const std::vector<std::string>& args, sys::console& con) {
    return sys::guarded(con, [&](json::sink& out) { convert_job(args, out, con); });
}

} // namespace smf2bmson
