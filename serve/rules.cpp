// The rules for a request, apart from the sockets: who may ask (the token and the Host
// header) and what may be asked for (the page, the chart's data, the updates, and the sounds
// the chart names inside its folder).
#include "serve.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace serve {

namespace {

// Compares every byte whatever the first difference, so that the time a refusal takes says
// nothing of how much of a guessed token was right.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The name with its %XX escapes decoded; false where an escape is broken.
bool percent_decoded(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        if (i + 2 >= in.size()) return false;
        int hi = hex_digit(in[i + 1]), lo = hex_digit(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// Names that Windows opens as devices in any folder, whatever their extension.
bool device_name(std::string_view part) {
    std::string stem(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& ch : stem) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '0' && stem[3] <= '9';
}

// The generation in a query "since=N"; 0 for any other query.
std::uint64_t since_of(std::string_view target) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos || !target.substr(q + 1).starts_with("since=")) return 0;
    std::string_view digits = target.substr(q + 7);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return ec == std::errc() && end == digits.data() + digits.size() ? n : 0;
}

} // namespace

bool inside_folder(std::string_view name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    for (char ch : name) {
        unsigned char u = static_cast<unsigned char>(ch);
        // ':' makes a drive ("C:x") or, on Windows, another stream of a file.
        if (u < 0x20 || u == 0x7F || ch == ':') return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == ".." || device_name(part)) return false;
        start = end + 1;
    }
    return true;
}

bool resolved_inside(std::string_view folder, std::string_view file) {
    auto separator = [](char ch) { return ch == '/' || ch == '\\'; };
    if (folder.empty() || file.size() <= folder.size() || !file.starts_with(folder)) return false;
    // "/a/bc" is not inside "/a/b"; a root ("/", "C:\") ends with its separator.
    return separator(folder.back()) || separator(file[folder.size()]);
}

route route_of(std::string_view method, std::string_view target, std::string_view host,
               std::string_view token, std::uint16_t port, const std::vector<std::string>& sounds) {
    route r;
    if (host != "127.0.0.1:" + std::to_string(port)) {
        r.answer = answer::forbidden;
        return r;
    }
    std::string_view path = target.substr(0, target.find('?'));
    // "/TOKEN/" and what follows it.
    if (path.size() < token.size() + 2 || path[0] != '/' ||
        !same_secret(path.substr(1, token.size()), token) || path[token.size() + 1] != '/') {
        r.answer = answer::forbidden;
        return r;
    }
    if (method != "GET" && method != "HEAD") {
        r.answer = answer::not_allowed;
        return r;
    }
    std::string_view rest = path.substr(token.size() + 2);
    if (rest.empty())
        r.answer = answer::page;
    else if (rest == "data") {
        r.answer = answer::data;
        r.since = since_of(target);
    } else if (rest == "events")
        r.answer = answer::events;
    else if (rest.starts_with("sound/")) {
        std::string name;
        if (percent_decoded(rest.substr(6), name) && inside_folder(name) &&
            std::find(sounds.begin(), sounds.end(), name) != sounds.end()) {
            r.answer = answer::sound;
            r.sound = std::move(name);
        }
    }
    return r;
}

} // namespace serve
