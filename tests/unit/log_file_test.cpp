// The log file: it rotates at its bound and keeps no more files than it
// should, its files are 0600 in a 0700 folder whatever the umask, a folder
// that cannot be made is an error value, and writing it never holds up the
// caller.

#include "core/log_file.hpp"

#include "core/background_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/umask.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::log {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

using testing::ScopedUmask;

// The permission bits of a path (07777 when it is missing).
mode_t mode_of(const fs::path& path) { return testing::mode_of(path.c_str()); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_lines(spdlog::sinks::sink& sink, int count, std::size_t length) {
    const std::string text(length, 'x');
    for (int i = 0; i < count; ++i) sink.log(spdlog::details::log_msg("t", spdlog::level::info, text));
}

TEST(LogFile, RotatesAtItsBoundAndKeepsItsModes) {
    TempDir temp;
    const ScopedUmask umask(0);
    const LogFile file{.folder = temp.path() / "state" / "com.example" / "logs", .file_limit = 4096, .kept = 2};
    auto sink = make_log_file_sink(file);
    ASSERT_TRUE(sink) << sink.error().chain();
    {
        BackgroundSink background(std::move(*sink));
        background.set_pattern("%v");
        write_lines(background, 200, 99);  // 20 000 bytes: five files' worth
        background.flush();
    }
    const fs::path files[] = {file.path(), file.folder / "tarnwick.1.log", file.folder / "tarnwick.2.log"};
    for (const auto& path : files) {
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_LE(fs::file_size(path), file.file_limit) << path;
        EXPECT_GT(fs::file_size(path), 0u) << path;
        EXPECT_EQ(mode_of(path), 0600u) << path;
    }
    EXPECT_FALSE(fs::exists(file.folder / "tarnwick.3.log"));
    EXPECT_EQ(std::distance(fs::directory_iterator(file.folder), fs::directory_iterator{}), 3);
    for (const auto& folder : {file.folder, file.folder.parent_path(), file.folder.parent_path().parent_path()})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
}

TEST(LogFile, AFolderAndFileFromBeforeBecomePrivateAndTheFileGrows) {
    TempDir temp;
    const LogFile file{.folder = temp.path() / "logs"};
    fs::create_directories(file.folder);
    fs::permissions(file.folder, fs::perms(0755));
    std::ofstream(file.path()) << "an older run\n";
    fs::permissions(file.path(), fs::perms(0644));

    auto sink = make_log_file_sink(file);
    ASSERT_TRUE(sink) << sink.error().chain();
    (*sink)->set_pattern("%v");
    write_lines(**sink, 1, 3);
    (*sink)->flush();
    EXPECT_EQ(read_file(file.path()), "an older run\nxxx\n");
    EXPECT_EQ(mode_of(file.path()), 0600u);
    EXPECT_EQ(mode_of(file.folder), 0700u);
}

TEST(LogFile, AFolderThatCannotBeMadeIsAnErrorValue) {
    TempDir temp;
    std::ofstream(temp.path() / "not-a-folder") << "";
    for (const auto& folder : {temp.path() / "not-a-folder", temp.path() / "not-a-folder" / "logs"}) {
        auto sink = make_log_file_sink({.folder = folder});
        ASSERT_FALSE(sink) << folder;
        EXPECT_NE(sink.error().chain().find(folder.string()), std::string::npos) << sink.error().chain();
    }
}

// A file system that hangs: the wrapped sink does not return until released.
class StuckSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void release() {
        std::lock_guard lock(m_gate);
        m_released = true;
        m_open.notify_all();
    }
    std::vector<std::string> texts;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::unique_lock lock(m_gate);
        m_open.wait(lock, [&] { return m_released; });
        texts.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::mutex m_gate;
    std::condition_variable m_open;
    bool m_released = false;
};

TEST(BackgroundSink, AStuckFileHoldsUpNoCallerAndWhatIsDroppedIsCounted) {
    auto stuck = std::make_shared<StuckSink>();
    constexpr auto total = 2 * BackgroundSink::queue_limit;
    {
        BackgroundSink sink(stuck);
        const auto start = std::chrono::steady_clock::now();
        write_lines(sink, static_cast<int>(total), 10);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        stuck->release();
        sink.flush();
    }
    // The writer took a first batch before it got stuck, then the queue
    // filled: what came after was dropped, and one record says how many.
    ASSERT_GT(stuck->texts.size(), BackgroundSink::queue_limit);
    const std::string& last = stuck->texts.back();
    ASSERT_NE(last.find(" log records were dropped"), std::string::npos) << last;
    EXPECT_EQ(stuck->texts.size() - 1 + std::stoul(last), total);
}

}  // namespace
}  // namespace tarnwick::log
