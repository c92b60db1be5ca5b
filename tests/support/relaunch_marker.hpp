#pragma once

// Reading what the relaunch probe (relaunch_probe.cpp) leaves behind: one
// line per run, "first" or "again" followed by that run's arguments, each
// after a "|". Shared by the Linux and the Windows relaunch tests.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::testing {

// The marker's lines once it holds count of them, or what it holds when
// timeout has passed.
inline std::vector<std::string> wait_for_marker_lines(const std::filesystem::path& marker, std::size_t count,
                                                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines;
    for (;;) {
        lines.clear();
        std::ifstream in(marker, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Whole lines only: a run may be writing its line right now.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The two lines of a relaunch that kept the arguments.
inline std::vector<std::string> relaunched_lines(const std::string& arguments) {
    return {"first|" + arguments, "again|" + arguments};
}

}  // namespace tarnwick::testing
