// The name a download from the page is saved under: a plain file name that
// replaces nothing.

#include "host/download_name.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick::host {
namespace {

namespace fs = std::filesystem;

TEST(DownloadName, OnlyThePlainLastComponentIsKept) {
    const std::pair<const char*, const char*> cases[] = {
        {"notes.txt", "notes.txt"},
        {"../../.config/autostart/evil.desktop", "evil.desktop"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"a\nb\x1b[2J.txt", "a_b_[2J.txt"},
        {"caf\xc3\xa9\xc2\x85.txt", "caf\xc3\xa9_.txt"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"folder/", "download"},
    };
    for (const auto& [suggested, saved] : cases) EXPECT_EQ(download_file_name(suggested), saved) << suggested;
}

TEST(DownloadName, ATakenNameGetsANumberBeforeItsExtension) {
    const fs::path folder = "/home/s/Downloads";
    std::set<fs::path> taken;
    auto is_taken = [&](const fs::path& p) { return taken.contains(p); };
    EXPECT_EQ(unique_download_path(folder, "notes.txt", is_taken), folder / "notes.txt");
    taken = {folder / "notes.txt", folder / "notes (1).txt"};
    EXPECT_EQ(unique_download_path(folder, "notes.txt", is_taken), folder / "notes (2).txt");
    taken = {folder / ".profile", folder / "README"};
    EXPECT_EQ(unique_download_path(folder, ".profile", is_taken), folder / ".profile (1)");
    EXPECT_EQ(unique_download_path(folder, "README", is_taken), folder / "README (1)");
    EXPECT_EQ(unique_download_path(folder, "x.txt", [](const fs::path&) { return true; }), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::host
