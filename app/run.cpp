#include "app.hpp"

#include "../chart/chart.hpp"
#include "../common/failure.hpp"
#include "../convert/convert.hpp"
#include "../midi/midi.hpp"
#include "describe.hpp"
#include "files.hpp"
#include "job.hpp"

namespace app {

namespace {

void convert_job(const std::vector<std::string>& args, json::sink& out, const console& con) {
    if (args.size() < 2)
        throw common::failure("ジョブファイルが指定されていません。ジョブファイルをこのプログラム"
                              "にドラッグするか、コマンドラインで指定してください");
    // An option that names no file asks how the program is used; the run still ends as
    // every run does, with the prompt and the wait.
    if (asks_usage(args[1]) && !file_exists(args[1])) {
        out.append(usage_line());
        out.append(out.newline());
        return;
    }
    job j = load_job(args[1]);
    const std::string midi_path = string_key(j, "midi_file");
    std::vector<std::uint8_t> midi_bytes;
    with_path_hint(midi_path, [&] { midi_bytes = read_file(midi_path, "MIDIファイル"); });
    midi::file f = midi::parse(std::move(midi_bytes), midi_path);
    convert::tables t = job_tables(j);
    std::span<const json::value> names = wav_files(j);
    chart::document doc = convert::to_chart(f, t, job_info(j), names, out);

    const std::string bmson_path = string_key(j, "bmson_file");
    const render_fn render = [&](const emit_fn& emit) {
        json::sink file(emit, file_newline);
        chart::write_document(file, doc);
    };
    // Where the console's line breaks are the file's, the echo is the file's text itself.
    out.flush();
    if (out.newline() == file_newline) {
        with_path_hint(bmson_path, [&] { replace_file(bmson_path, render, con.write, con.fd); });
    } else {
        with_path_hint(bmson_path, [&] { replace_file(bmson_path, render); });
        chart::write_document(out, doc);
    }
    for (std::string_view line : {std::string_view(), separator}) {
        out.append(line);
        out.append(out.newline());
    }
    out.append(written);
    out.append(bmson_path);
    out.append(out.newline());
}

} // namespace

int run(const std::vector<std::string>& args, console& con) {
    return guarded(con, [&](json::sink& out) { convert_job(args, out, con); });
}

} // namespace app
