#include "app.hpp"

#include "../common/failure.hpp"

#include <new>

namespace app {

std::string one_line(std::string_view text) {
    std::string out;
    for (char ch : text) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7F)
            out += ' ';
        else
            out += ch;
    }
    return out;
}

void check_path(const std::string& path, std::string_view what) {
    if (path.empty()) throw common::failure(std::string(what) + " のパスが空です");
    if (path.find('\0') != std::string::npos)
        throw common::failure(std::string(what) + " のパスにNUL文字が含まれています");
}

namespace {

void convert_job(const std::vector<std::string>& args, chart::sink& out, int out_fd) {
    if (args.size() < 2)
        throw common::failure("ジョブファイルが指定されていません。ジョブファイルをこのプログラム"
                              "にドラッグするか、コマンドラインで指定してください");
    job j = load_job(args[1]);
    const std::string& midi_path = string_key(j, "midi_file");
    midi::file f = midi::parse(read_file(midi_path, "MIDIファイル"), midi_path);
    convert::tables t = job_tables(j);
    const std::vector<chart::value>& names = wav_files(j);
    chart::value info = job_info(j);
    chart::set(info, "resolution", chart::make_integer(f.timebase));
    chart::document doc = chart::start(std::move(info), names);
    convert::walk(f, t, doc, out);
    chart::complete(doc);

    const std::string& bmson_path = string_key(j, "bmson_file");
    const render_fn render = [&](const emit_fn& emit) {
        chart::sink file{file_newline, emit, {}};
        chart::write_document(file, doc);
    };
    // Where the console's line breaks are the file's, the echo is the file's text itself.
    out.flush();
    if (out.newline == file_newline) {
        replace_file(bmson_path, render, out.emit, out_fd);
    } else {
        replace_file(bmson_path, render);
        chart::write_document(out, doc);
    }
    for (std::string_view line : {std::string_view(), separator}) {
        out.buf.append(line);
        out.buf.append(out.newline);
    }
    out.buf.append(written);
    out.buf.append(bmson_path);
    out.buf.append(out.newline);
}

} // namespace

int run(const std::vector<std::string>& args, console& con) {
    chart::sink out{con.newline, con.write, {}};
    std::string problem;
    try {
        convert_job(args, out, con.fd);
        out.buf.append(prompt);
        out.buf.append(out.newline);
        out.flush();
        if (!con.read_line())
            throw common::failure("入力が終わっているため、ENTERキーを待てませんでした");
        return 0;
    } catch (const common::failure& e) {
        problem = e.what();
    } catch (const std::bad_alloc&) {
        problem = "メモリが足りません";
    } catch (const std::exception& e) {
        problem = std::string("予期しないエラーです: ") + e.what();
    }
    // Lines made before the failure, debug lines included, are printed before it.
    out.flush();
    out.buf.append(one_line(problem));
    out.buf.append(out.newline);
    out.buf.append(prompt);
    out.buf.append(out.newline);
    out.flush();
    return con.read_line() ? 0 : 1;
}

} // namespace app
