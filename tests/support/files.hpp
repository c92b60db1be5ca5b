#pragma once

// Whole files read and written by tests, as bytes.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick::testing {

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tarnwick::testing
