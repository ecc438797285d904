#include "run.hpp"

#include "../chart/chart.hpp"
#include "../common/failure.hpp"
#include "../job/job.hpp"
#include "texts.hpp"

namespace smf2bmson {

namespace {

// The chart must not take the place of the song or of the job it comes from, however its path
// is spelled: refused before anything is written, where the job names both as strings (a
// missing or wrong one fails at the step that takes it).
void refuse_own_inputs(const job::file& j) {
    const json::value* out =
        j.root.k == json::value::kind::object ? json::find(j.root, "bmson_file") : nullptr;
    if (!out || out->k != json::value::kind::string) return;
    const std::string bmson_path(out->str());
    const json::value* midi = json::find(j.root, "midi_file");
    struct input {
        std::string path;
        std::string_view what;
    };
    for (const input& in :
         {input{j.name, "ジョブファイル"},
          input{midi && midi->k == json::value::kind::string ? std::string(midi->str())
                                                             : std::string(),
                "MIDIファイル"}}) {
        if (in.path.empty() || !sys::same_file(bmson_path, in.path)) continue;
        throw common::failure("出力ファイル " + bmson_path + " は" + std::string(in.what) + " " +
                              in.path + " と同じファイルなので、書き込みません（" +
                              std::string(in.what) + "が失われます）");
    }
}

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
    refuse_own_inputs(j);
    chart::document doc = job::to_document(j, out);

    const std::string bmson_path = job::string_key(j, "bmson_file");
    const sys::render_fn render = [&](const sys::emit_fn& emit) {
        json::sink file(emit, sys::file_newline);
        chart::write_document(file, doc);
    };
    // Where the console's line breaks are the file's, the echo is the file's text itself.
    out.flush();
    if (out.newline() == sys::file_newline) {
        job::with_path_hint(bmson_path,
                            [&] { sys::replace_file(bmson_path, render, con.write, con.fd); });
    } else {
        job::with_path_hint(bmson_path, [&] { sys::replace_file(bmson_path, render); });
        chart::write_document(out, doc);
    }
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
