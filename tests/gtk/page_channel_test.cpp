// The window's channel to the page's module, against a stand-in for the
// module on the other end of the real socket pair: it reads the frames in
// pieces of any size, as the module does, and answers each.

#include "host/gtk/page_channel.hpp"
#include "host/gtk/page_extension/page_message.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::host::gtk {
namespace {

using page_message::FrameReader;

// Runs the default main context until `done` holds or 10 s have passed.
template <typename Pred>
bool pump_until(Pred done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The module's side: reads `frames` frames in pieces of random sizes and
// answers the first `answers` of them; then closes its end.
std::vector<std::string> stand_in(int fd, std::size_t frames, std::size_t answers) {
    std::vector<std::string> texts;
    FrameReader reader;
    std::mt19937 pick(7);
    std::vector<char> buffer(70000);
    while (texts.size() < frames) {
        const std::size_t piece = 1 + pick() % buffer.size();
        const ssize_t n = ::read(fd, buffer.data(), piece);
        if (n <= 0) break;
        reader.take(buffer.data(), static_cast<std::size_t>(n));
        std::string_view text;
        while (reader.next(text)) {
            texts.emplace_back(text);
            // Every other frame's document has gone.
            if (texts.size() <= answers) {
                const char answer = texts.size() % 2 == 1 ? page_message::frame_answer : page_message::frame_dropped;
                EXPECT_EQ(::write(fd, &answer, 1), 1);
            }
        }
    }
    ::close(fd);
    return texts;
}

TEST(PageChannel, BatchesArriveWholeAndInOrderAndEachAnswerRunsItsDone) {
    auto opened = PageChannel::open();
    ASSERT_TRUE(opened) << opened.error().display();
    auto& channel = *opened->channel;
    // The long one does not fit the socket's buffer: the rest is written as
    // the other end reads.
    const std::vector<std::string> sent = {"[1]", std::string(3 << 20, 'x'), "", "[\"last\"]"};
    std::vector<std::string> received;
    std::thread module([&] { received = stand_in(opened->peer, sent.size(), sent.size()); });
    std::vector<int> done_order;
    std::vector<bool> taken;
    for (std::size_t i = 0; i < sent.size(); ++i)
        channel.send(sent[i], [&done_order, &taken, i](bool ran) {
            done_order.push_back(static_cast<int>(i));
            taken.push_back(ran);
        });
    EXPECT_TRUE(pump_until([&] { return done_order.size() == sent.size(); }));
    module.join();
    EXPECT_EQ(received, sent);
    EXPECT_EQ(done_order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(taken, (std::vector<bool>{true, false, true, false}));
}

TEST(PageChannel, WhenTheOtherEndGoesTheBatchesItDidNotAnswerAreDone) {
    auto opened = PageChannel::open();
    ASSERT_TRUE(opened);
    auto& channel = *opened->channel;
    std::thread module([&] { (void)stand_in(opened->peer, 3, 1); });
    std::vector<int> done_order;
    for (int i = 0; i < 3; ++i) channel.send("[]", [&done_order, i](bool) { done_order.push_back(i); });
    EXPECT_TRUE(pump_until([&] { return !channel.is_open(); }));
    module.join();
    EXPECT_EQ(done_order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(channel.on_their_way(), 0u);

    // A batch for a closed channel is done at once: nobody will answer it.
    bool late = false;
    channel.send("[]", [&](bool) { late = true; });
    EXPECT_TRUE(late);
}

TEST(PageChannel, ClosingRunsEachWaitingDoneOnce) {
    int runs = 0;
    {
        auto opened = PageChannel::open();
        ASSERT_TRUE(opened);
        opened->channel->send("[]", [&](bool) { ++runs; });
        opened->channel->close();
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(opened->channel->is_open());
        ::close(opened->peer);
    }  // the channel's end closes nothing twice and runs nothing again
    EXPECT_EQ(runs, 1);
}

TEST(FrameReader, FramesCutAtAnyByteComeOutWhole) {
    const std::vector<std::string> texts = {"a", "", std::string(1000, 'b'), "{\"c\":[1,2]}"};
    std::string stream;
    for (const auto& text : texts) {
        const auto header = page_message::frame_header(text.size());
        stream.append(header.data(), header.size());
        stream += text;
    }
    for (std::size_t cut = 1; cut <= stream.size(); cut += 7) {
        FrameReader reader;
        std::vector<std::string> seen;
        for (std::size_t at = 0; at < stream.size(); at += cut) {
            reader.take(stream.data() + at, std::min(cut, stream.size() - at));
            std::string_view text;
            while (reader.next(text)) seen.emplace_back(text);
        }
        EXPECT_EQ(seen, texts) << "pieces of " << cut << " bytes";
    }
}

}  // namespace
}  // namespace tarnwick::host::gtk
