// The update's download and signature check as the updater does them:
// the archive streamed from a URL into a file of a staging folder, then
// verified from that file. Prints, per run, the wall time and how far the
// process's peak resident memory rose above its resident memory before
// the run (bench/update_download.sh compares it with curl and minisign).
//
//   bench_update_download <url> <signature file> <public-key file> <folder> <runs>

#include "desktop/updater/check.hpp"
#include "desktop/updater/minisign.hpp"
#include "signature_files.hpp"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tarnwick::desktop::updater;

using tarnwick::bench::base64;
using tarnwick::bench::read_file;

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(std::string(name) + ":")) return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || sodium_init() < 0) {
        std::fprintf(stderr, "usage: bench_update_download <url> <signature> <public key> <folder> <runs>\n");
        return 2;
    }
    const std::string signature = base64(read_file(argv[2]));
    const std::string key = base64(read_file(argv[3]));
    const std::filesystem::path file = std::filesystem::path(argv[4]) / "archive.zip";
    UpdaterSettings settings;
    auto http = make_http_client();
    for (int run = 0; run < std::stoi(argv[5]); ++run) {
        std::filesystem::remove(file);
        // The peak is reset to what is resident now, so each run's rise is
        // its own.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status_kib("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t chunks = 0;
        auto size = download_archive(*http, settings, argv[1], file,
                                     [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; });
        if (!size) {
            std::fprintf(stderr, "%s\n", size.error().chain().c_str());
            return 1;
        }
        if (auto ok = verify_release_signature_file(file, signature, key); !ok) {
            std::fprintf(stderr, "%s\n", ok.error().chain().c_str());
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("{\"ms\": %.1f, \"rss_growth_kib\": %ld, \"bytes\": %llu, \"chunks\": %llu}\n", ms,
                    status_kib("VmHWM") - before, static_cast<unsigned long long>(*size),
                    static_cast<unsigned long long>(chunks));
        std::fflush(stdout);
    }
    return 0;
}
