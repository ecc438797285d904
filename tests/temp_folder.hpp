// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <random>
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
