#include "run.hpp"

#include "../chart/chart.hpp"
#include "../job/job.hpp"
#include "../sys/sys.hpp"
#include "texts.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace smf2bmson {

namespace {

// --- the starter job's table ---

// The columns a text takes on a console: two for the wide characters of East Asian scripts
// (kana, kanji, full-width forms), one for any other.
std::size_t columns(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = c << 6 | (s[i + k] & 0x3F);
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
        n += wide ? 2 : 1;
        i += len;
    }
    return n;
}

// The text cut to at most `most` columns, "..." marking the cut.
std::string fit(const std::string& s, std::size_t most) {
    if (columns(s) <= most) return s;
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        while (i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
        if (columns(out) + columns(s.substr(i, len)) + 3 > most) break;
        out += s.substr(i, len);
        i += len;
    }
    return out + "...";
}

// Lanes in runs, the background last: "1〜7", "1〜3,5,BGM".
std::string lanes_text(const std::vector<int>& lanes) {
    const bool in_background = !lanes.empty() && lanes[0] == 0;
    std::string out;
    for (std::size_t i = in_background ? 1 : 0; i < lanes.size();) {
        std::size_t j = i;
        while (j + 1 < lanes.size() && lanes[j + 1] == lanes[j] + 1) ++j;
        if (!out.empty()) out += ',';
        out += std::to_string(lanes[i]);
        if (j > i) out.append("〜").append(std::to_string(lanes[j]));
        i = j + 1;
    }
    if (in_background) out.append(out.empty() ? "" : ",").append(background);
    return out;
}

constexpr std::size_t column_count = 8;
using cells = std::array<std::string, column_count>;
// Columns whose cells are numbers, aligned on the right.
constexpr std::array<bool, column_count> right = {false, false, false, true,
                                                  true,  false, false, true};

// The share of the notes that last a quarter note or longer, in whole percent.
std::string share(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return std::string(none);
    return std::to_string((part * 100 + whole / 2) / whole) + "%";
}

cells cells_of(const job::channel_row& r) {
    std::string tracks;
    for (const std::string& name : r.track_names) tracks += (tracks.empty() ? "" : "、") + name;
    const std::string number = std::to_string(r.index + 1);
    return {(number.size() < 2 ? " " : "") + number + "（" + std::to_string(r.index) + "）",
            tracks.empty() ? std::string(none) : fit(tracks, 24),
            std::string(r.drums             ? drums
                        : r.program.empty() ? none
                                            : r.program),
            std::to_string(r.notes),
            share(r.quarter_or_longer, r.notes),
            job::note_name(r.low) + (r.high > r.low ? "〜" + job::note_name(r.high) : ""),
            (r.keys ? std::string(on_keys) : "") + lanes_text(r.lanes),
            std::to_string(r.silent)};
}

void print_table(text::sink& out, const std::vector<job::channel_row>& rows) {
    std::vector<cells> table{{std::string(column_channel), std::string(column_tracks),
                              std::string(column_program), std::string(column_notes),
                              std::string(column_long), std::string(column_range),
                              std::string(column_lanes), std::string(column_silent)}};
    for (const job::channel_row& r : rows) table.push_back(cells_of(r));
    std::array<std::size_t, column_count> width{};
    for (const cells& c : table)
        for (std::size_t i = 0; i < column_count; ++i) width[i] = std::max(width[i], columns(c[i]));
    for (const cells& c : table) {
        std::string line;
        for (std::size_t i = 0; i < column_count; ++i) {
            const std::string pad(width[i] - columns(c[i]), ' ');
            if (i) line += "  ";
            line += right[i] ? pad + c[i] : c[i] + (i + 1 < column_count ? pad : "");
        }
        out.append(line);
        out.append(out.newline());
    }
}

void print_line(text::sink& out, std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) out.append(p);
    out.append(out.newline());
}

// A MIDI file given as the job: what it holds, and a starter job beside it that never
// replaces a file.
void make_job(const std::string& path, sys::bytes bytes, text::sink& out) {
    const job::starter s = job::make_starter(path, std::move(bytes));
    print_line(out, {midi_heading, s.midi_file, midi_heading_end});
    print_table(out, s.rows);
    print_line(out, {legend});
    for (const job::channel_row& r : s.rows) {
        if (!r.keys) continue;
        const std::string name = convert::channel_name(r.index);
        if (r.drums)
            print_line(out, {keys_chosen, name, keys_drums});
        else
            print_line(out, {keys_chosen, name, keys_tune, std::to_string(r.tops), keys_tune_end});
    }
    print_line(out, {level_line, std::to_string(s.level), level_line_middle,
                     std::to_string(s.densest), level_line_end});
    print_line(out, {stem_line});
    std::uint64_t silent = 0;
    for (const job::channel_row& r : s.rows) silent += r.silent;
    if (silent) print_line(out, {silent_warning, std::to_string(silent), silent_warning_end});
    print_line(out, {});
    out.flush();
    if (sys::file_exists(s.job_file))
        throw sys::failure(std::string(job_exists) + s.job_file + std::string(job_exists_end));
    job::save_starter(s);
    print_line(out, {sys::separator});
    print_line(out, {job_written, s.job_file});
    print_line(out, {next_steps, s.bmson_file, next_steps_end});
}

// The arguments after the first, which the program does not use.
std::string extra_arguments(const std::vector<std::string>& args) {
    std::string out(extra_args);
    for (std::size_t i = 2; i < args.size(); ++i)
        out += (i > 2 ? "、" : "") + job::shown_path(args[i]);
    return out + std::string(extra_args_end);
}

void convert_job(const std::vector<std::string>& args, text::sink& out,
                 std::vector<std::string>& warnings, const sys::console& con) {
    if (args.size() < 2) throw sys::failure(std::string(no_job));
    if (args.size() > 2) warnings.push_back(extra_arguments(args));
    // An option that names no file asks how the program is used; the run still ends as
    // every run does, with the prompt and the wait.
    if (job::asks_usage(args[1]) && !sys::file_exists(args[1])) {
        out.append(usage);
        out.append(out.newline());
        return;
    }
    sys::bytes bytes = sys::read_file(args[1], "ジョブファイル");
    if (job::is_midi_file(bytes)) return make_job(args[1], std::move(bytes), out);
    // The bytes go once the job is read from them.
    job::file j = job::job_of(std::exchange(bytes, {}), args[1]);
    if (job::is_chart(j))
        throw sys::failure(std::string(chart_given) + args[1] + std::string(chart_given_end));
    // Refused before the conversion, which would be in vain.
    job::refuse_own_inputs(j);
    std::vector<std::string> slips;
    chart::document doc = job::to_document(j, out, nullptr, &slips);
    warnings.insert(warnings.end(), slips.begin(), slips.end());

    const std::string bmson_path = job::string_key(j, "bmson_file");
    // The echo is the file's text itself: the console's line breaks are the file's on every
    // system.
    out.flush();
    job::write_chart(j, doc, con.write, con.fd);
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
    text::sink out(con.write, con.newline);
    const auto body = [&] {
        std::vector<std::string> warnings;
        convert_job(args, out, warnings, con);
        // Last before the prompt, where a console window shows them; the run's text stays as
        // it is.
        out.flush();
        if (con.warn)
            for (const std::string& w : warnings) {
                con.warn(sys::one_line(w));
                con.warn(con.newline);
            }
    };
    return sys::guarded(con, body, [&] { out.flush(); });
}

} // namespace smf2bmson
