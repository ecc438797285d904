#include "job.hpp"

#include "../json/json.hpp"
#include "../sys/sys.hpp"

#include <cstdio>

namespace job {

namespace {

bool control(char ch) {
    unsigned char u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7F;
}

std::string escape_of(char ch) {
    switch (ch) {
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    default:
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(static_cast<unsigned char>(ch)));
        return buf;
    }
}

} // namespace

file_kind kind_of(std::string_view bytes) {
    // UTF-16 holds NUL bytes, but the JSON reader tells it apart itself.
    if (json::utf16_text(bytes)) return file_kind::text;
    if (bytes.starts_with("MThd") ||
        (bytes.starts_with("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "RMID"))
        return file_kind::midi;
    // No text holds NUL bytes, and almost every other file has some near its start; the same
    // look as version control tools take.
    if (bytes.substr(0, 8000).find('\0') != std::string_view::npos) return file_kind::binary;
    return file_kind::text;
}

bool is_chart(const file& j) {
    return j.root.k == json::value::kind::object && !json::find(j.root, "midi_file") &&
           json::find(j.root, "sound_channels");
}

std::string shown_path(std::string_view path) {
    std::string out;
    for (char ch : path) out += control(ch) ? escape_of(ch) : std::string(1, ch);
    return out;
}

void with_path_hint(const std::string& path, const std::function<void()>& body) {
    // Only the controls that a backslash before a letter makes: a Windows path's doing.
    std::string escapes;
    for (char ch : path) {
        if (std::string_view("\b\f\n\r\t").find(ch) == std::string_view::npos) continue;
        std::string e = escape_of(ch);
        if (escapes.find(e) == std::string::npos) escapes += (escapes.empty() ? "" : "、") + e;
    }
    if (escapes.empty()) return body();
    try {
        body();
    } catch (const sys::failure& e) {
        // The description names the path as the system got it; it is shown as typed instead.
        std::string text = e.what();
        const std::string shown = shown_path(path);
        for (std::size_t at = text.find(path); at != std::string::npos;
             at = text.find(path, at + shown.size()))
            text.replace(at, path.size(), shown);
        throw sys::failure(text + "。パスの " + escapes +
                           " は、JSONでは \\ から始まるエスケープとして制御文字になります。パス"
                           "の区切りには / か \\\\ を使ってください");
    }
}

void check_job_content(std::string_view bytes, const std::string& path) {
    const std::string hint = "ジョブファイル（.json）をドラッグするか、コマンドラインで指定してく"
                             "ださい";
    if (bytes.empty())
        throw sys::failure("ジョブファイル " + path +
                           " は空です（0バイト）。エディターで保存されているか確かめてください");
    switch (kind_of(bytes)) {
    case file_kind::midi:
        throw sys::failure("ジョブファイル " + path + " はMIDIファイルです。MIDIファイルではなく" +
                           hint);
    case file_kind::binary:
        throw sys::failure("ジョブファイル " + path + " はテキストファイルではありません。" + hint);
    default:
        return;
    }
}

bool asks_usage(std::string_view arg) {
    return arg == "--help" || arg == "-h" || arg == "/?" || arg == "--version";
}

} // namespace job
