// A tiny program for the relaunch tests: started with a marker file and
// any further arguments, its first run writes "first" and its arguments to
// the marker and starts the program again; the run after it finds the
// marker, adds "again" and its arguments, and ends.

#include "platform/process.hpp"

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::filesystem::path marker = argv[1];
    const bool again = std::filesystem::exists(marker);
    {
        std::ofstream out(marker, std::ios::app | std::ios::binary);
        out << (again ? "again" : "first");
        for (int i = 1; i < argc; ++i) out << '|' << argv[i];
        out << '\n';
        if (!out) return 3;
    }
    if (again) return 0;
    return tarnwick::platform::relaunch() ? 0 : 4;
}
