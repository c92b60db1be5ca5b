// The window-state file under kill -9, for bench/window_state_kill.sh:
//
//   bench_window_state_saver save <folder> [atomic|in-place]
//       writes the state file over and over with a changing record (the
//       program's own storage, or a plain truncate-and-write as a contrast)
//       after creating <folder>/ready once the first file is in place
//   bench_window_state_saver check <folder>
//       exit 0 when the file decodes to one record for "main"
//   bench_window_state_saver time <folder> <count>
//       prints the mean time of one atomic save in microseconds

#include "desktop/window_state/state_file.hpp"
#include "desktop/window_state/state_storage.hpp"
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace tarnwick::desktop::window_state;
namespace fs = std::filesystem;

constexpr const char* identifier = "com.quenfall.tarnwick";

std::unique_ptr<StateStorage> storage_in(const fs::path& folder) {
    return file_state_storage([folder]() -> tarnwick::platform::OsResult<fs::path> { return folder; }, identifier);
}

// The n-th record: every save differs from the one before.
std::string state_bytes(std::uint64_t n) {
    const auto i = static_cast<std::int32_t>(n % 1000);
    return encode_state_file(
        {{"main", WindowState{800.0 + i, 600.0 + i, i, -i, i / 2, i / 3, (n & 1) != 0, true, true, (n & 2) != 0}}});
}

// What a plain replacement does: truncate the file, then write it.
bool write_in_place(const fs::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

int save(const fs::path& folder, bool atomic) {
    auto storage = storage_in(folder);
    const fs::path file = folder / identifier / state_file_name;
    for (std::uint64_t n = 0;; ++n) {
        const std::string bytes = state_bytes(n);
        if (atomic || n == 0) {
            if (auto saved = storage->save(bytes); !saved) {
                std::fprintf(stderr, "save failed: %s\n", saved.error().chain().c_str());
                return 1;
            }
        } else if (!write_in_place(file, bytes)) {
            std::perror("write");
            return 1;
        }
        if (n == 0) std::ofstream(folder / "ready") << "ready";
    }
}

int check(const fs::path& folder) {
    auto bytes = storage_in(folder)->load();
    if (!bytes || !*bytes) {
        std::printf("no file\n");
        return 1;
    }
    auto states = decode_state_file(**bytes);
    if (!states) {
        std::printf("%zu bytes that do not decode: %s\n", (*bytes)->size(), states.error().message.c_str());
        return 1;
    }
    return states->size() == 1 && states->contains("main") ? 0 : 1;
}

int time_saves(const fs::path& folder, int count) {
    auto storage = storage_in(folder);
    const auto started = std::chrono::steady_clock::now();
    for (int n = 0; n < count; ++n) {
        if (!storage->save(state_bytes(static_cast<std::uint64_t>(n)))) return 1;
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - started;
    std::printf("%.0f\n", took.count() / count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "save") == 0)
        return save(argv[2], argc < 4 || std::strcmp(argv[3], "in-place") != 0);
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "time") == 0) return time_saves(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: %s save|check|time <folder> [atomic|in-place|count]\n", argv[0]);
    return 2;
}
