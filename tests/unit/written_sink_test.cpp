// The standard error stream's sink: records from many threads reach the
// descriptor whole and in each thread's order, flush() waits for them, and
// a stream that is gone costs the callers nothing.

#include "core/linux/written_sink.hpp"

#include "support/temp_dir.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::log {
namespace {

spdlog::details::log_msg record(spdlog::level::level_enum level, const std::string& text) {
    return spdlog::details::log_msg("t", level, text);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file of the test's own, open for writing.
struct TempFile {
    TempFile() : path(dir.path() / "sink"), fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {}
    ~TempFile() { ::close(fd); }
    test::TempDir dir;
    std::filesystem::path path;
    int fd = -1;
};

TEST(WrittenSink, RecordsFromManyThreadsArriveWholeAndInOrderByFlush) {
    TempFile file;
    ASSERT_GE(file.fd, 0);
    WrittenSink sink(file.fd, false);
    sink.set_pattern("%v");
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                sink.log(record(spdlog::level::info, std::to_string(t) + " " + std::to_string(i)));
        });
    for (auto& w : writers) w.join();
    sink.flush();

    std::istringstream lines(read_file(file.path));
    std::vector<int> next(threads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << "a broken line: " << line;
        ASSERT_TRUE(t >= 0 && t < threads);
        ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
        ++next[t];
        ++count;
    }
    EXPECT_EQ(count, threads * per_thread);
}

TEST(WrittenSink, ColoursOnlyTheLevelAndOnlyWhenAsked) {
    for (const bool colours : {true, false}) {
        TempFile file;
        WrittenSink sink(file.fd, colours);
        sink.set_pattern("[%^%l%$] %v");
        sink.log(record(spdlog::level::warn, "careful"));
        sink.flush();
        EXPECT_EQ(read_file(file.path), colours ? "[\033[33m\033[1mwarning\033[m] careful\n" : "[warning] careful\n");
    }
}

TEST(WrittenSink, AStreamThatIsGoneTakesRecordsWithoutBlocking) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Nobody reads: each write fails (with EPIPE, the signal ignored as the
    // program does).
    ::close(pipe_ends[0]);
    std::signal(SIGPIPE, SIG_IGN);
    WrittenSink sink(pipe_ends[1], false);
    // Far more than the pending limit: callers would wait forever if the
    // failed stream were still waited for.
    const std::string big(std::size_t{64} * 1024, 'x');
    for (int i = 0; i < 64; ++i) sink.log(record(spdlog::level::info, big));
    sink.flush();
    ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace tarnwick::log
