// The one way a job's chart and a starter job are written: every program that writes them
// comes here, so that the refusal of the job's own inputs, the path hints and the safe
// replacement hold alike for all of them.
#include "job.hpp"

#include "../sys/sys.hpp"

#include <string>

namespace job {

void refuse_own_inputs(const file& j) {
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
        throw sys::failure("出力ファイル " + bmson_path + " は" + std::string(in.what) + " " +
                           in.path + " と同じファイルなので、書き込みません（" +
                           std::string(in.what) + "が失われます）");
    }
}

void write_chart(const file& j, const chart::document& doc,
                 const std::function<void(std::string_view)>& echo, int echo_fd) {
    refuse_own_inputs(j);
    const std::string path = string_key(j, "bmson_file");
    with_path_hint(path, [&] {
        sys::replace_file(
            path,
            [&](const sys::emit_fn& emit) { chart::write_pieces(doc, sys::file_newline, emit); },
            echo, echo_fd);
    });
}

void save_starter(const starter& s) {
    sys::create_file(
        s.job_file,
        [&](const sys::emit_fn& emit) {
            text::sink file(emit, sys::file_newline);
            write_starter(file, s);
            file.flush();
        },
        "ジョブファイル");
}

} // namespace job
