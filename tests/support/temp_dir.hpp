#pragma once

// The tests' temporary folder (Linux and Windows alike): a unique empty
// folder under the system's temporary folder, removed with everything in it
// when the object goes.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick::test {

class TempDir {
public:
    TempDir() {
        // create_directory answers false for a name already taken (by a
        // test program running beside this one): then the next name.
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        do {
            m_path = base / ("tarnwick-test-" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(m_path));
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    // Writes bytes to the file name in the folder; returns its path.
    std::filesystem::path write(const std::string& name, std::string_view bytes) const {
        std::ofstream(m_path / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return m_path / name;
    }
    // The bytes of the file name in the folder (empty when there is none).
    [[nodiscard]] std::string read(const std::string& name) const {
        std::ifstream in(m_path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path m_path;
};

}  // namespace tarnwick::test
