// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <system_error>

struct temp_folder {
    std::filesystem::path dir;

    explicit temp_folder(const std::string& prefix) {
        std::random_device rd;
        do dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()));
        while (!std::filesystem::create_directory(dir));
    }
    ~temp_folder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
};

// The text with `{cwd}` standing for the folder, spelled as a program run in it names its
// working folder.
inline std::string with_folder(std::string text, const std::filesystem::path& dir) {
    std::u8string cwd = std::filesystem::canonical(dir).u8string();
    for (std::size_t at; (at = text.find("{cwd}")) != std::string::npos;)
        text.replace(at, 5, std::string(cwd.begin(), cwd.end()));
    return text;
}

// The whole content of a file, byte for byte.
inline std::string contents(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The names of what a folder holds.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}
