// The outbox of a window's page: order, the bound, one flush posted per
// batch, the wait for the page, and what a changed document may receive.

#include "host/bridge/outbox.hpp"

#include "core/utf8.hpp"
#include "support/capture_log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tarnwick::host::bridge {
namespace {

// The batch message that hands the page these messages.
std::string batch(const std::vector<std::string>& messages) {
    std::string joined;
    for (const auto& m : messages) joined += (joined.empty() ? "" : ",") + m;
    return R"({"kind":"batch","messages":[)" + joined + "]}";
}

std::string event(std::string_view name, std::string_view payload_json, std::string_view source = "main") {
    return R"({"kind":"event","event":")" + std::string(name) + R"(","windowLabel":")" + std::string(source) +
           R"(","payload":)" + std::string(payload_json) + "}";
}

std::string reply(int id, std::string_view value_json) {
    return R"({"kind":"reply","id":)" + std::to_string(id) + R"(,"ok":true,"value":)" + std::string(value_json) + "}";
}

// The page's side of the outbox, with the UI thread's turns made by hand:
// flushes_posted counts what push_* and delivered() asked for.
struct Page {
    explicit Page(std::size_t limit = Outbox::default_event_limit) : outbox("main", limit) {}

    void emit(std::string_view name, int n) {
        auto queued = outbox.push_event(name, std::string("main"), json::value(n));
        ASSERT_TRUE(queued) << queued.error().message;
        flushes_posted += *queued;
    }
    void answer(std::uint64_t document, int id, std::string_view value) {
        flushes_posted += outbox.push_reply(document, id, true, json::value(value));
    }
    std::optional<std::string> flush(std::uint64_t document = 1, bool events_allowed = true) {
        auto batch = outbox.flush(document, events_allowed);
        if (!batch) return std::nullopt;
        messages_flushed = batch->messages;
        return batch->text;
    }
    void ran() { flushes_posted += outbox.delivered(); }

    Outbox outbox;
    int flushes_posted = 0;
    std::size_t messages_flushed = 0;  // in the last batch
};

// An application-wide event (no source window).
std::string app_event(std::string_view name, std::string_view payload_json) {
    return R"({"kind":"event","event":")" + std::string(name) + R"(","windowLabel":null,"payload":)" +
           std::string(payload_json) + "}";
}

json::value progress(std::uint64_t chunk, json::value total) {
    return json::object{{"chunkLength", chunk}, {"contentLength", std::move(total)}};
}

// A download reports every chunk while the page is busy with a batch:
// the waiting progress of one download stays one event with the lengths
// added, and neither a full queue nor the flood keeps the outcome out.
TEST(BridgeOutbox, ProgressJoinsWhileItWaitsAndTheOutcomeIsNeverRefused) {
    Page page(4);
    page.emit("streamdeck:event", 0);
    ASSERT_TRUE(page.flush());  // the page is busy with it
    const json::value total(std::uint64_t{163'840'000});
    for (int i = 0; i < 10'000; ++i)
        ASSERT_TRUE(page.outbox.push_event("download-progress", std::nullopt, progress(16'384, total)));
    // Another download's progress, and something between two of one
    // download's, are kept apart.
    ASSERT_TRUE(page.outbox.push_event("download-progress", std::nullopt, progress(10, nullptr)));
    page.emit("streamdeck:event", 1);
    ASSERT_TRUE(page.outbox.push_event("download-progress", std::nullopt, progress(5, total)));
    ASSERT_TRUE(page.outbox.push_event("download-progress", std::nullopt, progress(6, total)));
    EXPECT_EQ(page.outbox.events_waiting(), 4u);
    EXPECT_FALSE(page.outbox.push_event("streamdeck:event", std::string("main"), json::value(2))) << "the bound";
    const json::object done{{"status", "DONE"}, {"error", nullptr}};
    ASSERT_TRUE(page.outbox.push_event("update-status", std::nullopt, done)) << "an outcome is never refused";
    ASSERT_TRUE(page.outbox.push_event("update-status", std::nullopt, done));

    page.ran();
    const std::string status = app_event("update-status", R"({"status":"DONE","error":null})");
    auto sent = page.flush();
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, batch({app_event("download-progress", R"({"chunkLength":163840000,"contentLength":163840000})"),
                            app_event("download-progress", R"({"chunkLength":10,"contentLength":null})"),
                            event("streamdeck:event", "1"),
                            app_event("download-progress", R"({"chunkLength":11,"contentLength":163840000})"), status,
                            status}));
    // What is with the page is not joined again: the next progress is new.
    ASSERT_TRUE(page.outbox.push_event("download-progress", std::nullopt, progress(1, total)));
    page.ran();
    EXPECT_EQ(page.flush(), batch({app_event("download-progress", R"({"chunkLength":1,"contentLength":163840000})")}));
}

// While no document may take events they are held: a download's progress
// is joined there too, and its outcome is held however many wait.
TEST(BridgeOutbox, HeldProgressJoinsAndAHeldOutcomeIsNeverCountedOut) {
    Page page;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(page.outbox.push_event("download-progress", std::nullopt, progress(3, nullptr)));
    for (int i = 0; i < 300; ++i) page.emit("streamdeck:event", i);
    const json::object error{{"status", "ERROR"}, {"error", "x"}};
    ASSERT_TRUE(page.outbox.push_event("update-status", std::nullopt, error));
    EXPECT_FALSE(page.flush(1, false));
    EXPECT_EQ(page.outbox.events_held(), Outbox::hold_limit + 1);

    EXPECT_TRUE(page.outbox.release("update-status"));
    EXPECT_EQ(page.flush(), batch({app_event("update-status", R"({"status":"ERROR","error":"x"})")}));
    page.ran();
    (void)page.outbox.release("download-progress");
    EXPECT_EQ(page.flush(), batch({app_event("download-progress", R"({"chunkLength":3000,"contentLength":null})")}));
}

TEST(BridgeOutbox, OneBatchCarriesEverythingThatWaitedInOrder) {
    Page page;
    page.emit("streamdeck:event", 1);
    page.emit("streamdeck:event", 2);
    page.emit("auth:login", 3);
    EXPECT_EQ(page.flushes_posted, 1);  // the first push asks for the flush; the others go with it
    EXPECT_EQ(page.flush(),
              batch({event("streamdeck:event", "1"), event("streamdeck:event", "2"), event("auth:login", "3")}));
    EXPECT_EQ(page.messages_flushed, 3u);
    EXPECT_EQ(page.outbox.events_waiting(), 0u);
    page.ran();
    EXPECT_EQ(page.flushes_posted, 1);  // nothing more waited
    EXPECT_EQ(page.flush(), std::nullopt);
}

TEST(BridgeOutbox, TheNextBatchWaitsUntilThePageHasRunTheLast) {
    Page page;
    page.emit("e", 1);
    ASSERT_TRUE(page.flush());
    page.emit("e", 2);
    page.emit("e", 3);
    EXPECT_EQ(page.flushes_posted, 1) << "a flush was posted while the page had not run the last batch";
    page.ran();
    EXPECT_EQ(page.flushes_posted, 2);
    EXPECT_EQ(page.flush(), batch({event("e", "2"), event("e", "3")}));
    // The events that come after that flush has been posted but before it
    // has run go with it.
    page.ran();
    page.emit("e", 4);
    page.emit("e", 5);
    EXPECT_EQ(page.flushes_posted, 3);
    EXPECT_EQ(page.flush(), batch({event("e", "4"), event("e", "5")}));
}

TEST(BridgeOutbox, PastTheBoundAnEmitFailsUntilThePageCatchesUp) {
    Page page(3);
    for (int n = 1; n <= 3; ++n) page.emit("e", n);
    auto refused = page.outbox.push_event("e", std::string("main"), json::value(4));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "window `main` has 3 events waiting for its page");
    // Replies answer the page's own calls: never refused.
    page.answer(1, 9, "r");
    EXPECT_EQ(page.flush(), batch({event("e", "1"), event("e", "2"), event("e", "3"), reply(9, R"("r")")}));
    // Once taken, the events no longer count against the bound.
    page.emit("e", 5);
    page.ran();
    EXPECT_EQ(page.flush(), batch({event("e", "5")}));
}

TEST(BridgeOutbox, AReplyEndsTheBatchSoThePageCanActOnItFirst) {
    // The page's listen() registers its handler once the reply has come;
    // an event that follows the reply must find it registered.
    Page page;
    page.emit("e", 1);
    EXPECT_FALSE(page.outbox.reply_waiting());
    page.answer(1, 7, "listening");
    EXPECT_TRUE(page.outbox.reply_waiting());  // its batch is not held back
    page.emit("e", 2);
    EXPECT_EQ(page.flush(), batch({event("e", "1"), reply(7, R"("listening")")}));
    EXPECT_FALSE(page.outbox.reply_waiting());
    page.ran();
    EXPECT_EQ(page.flushes_posted, 2);
    EXPECT_EQ(page.flush(), batch({event("e", "2")}));
}

TEST(BridgeOutbox, AChangedDocumentGetsNoRepliesOfTheOldOneAndEventsOnlyIfAllowed) {
    Page page;
    page.answer(1, 7, "for the first document");
    page.emit("e", 1);
    page.answer(2, 8, "for the second");
    // Document 2 is shown when the flush runs: the first document's reply
    // is dropped, its own goes.
    EXPECT_EQ(page.flush(2), batch({event("e", "1"), reply(8, R"("for the second")")}));
    EXPECT_FALSE(page.outbox.reply_waiting()) << "the dropped reply still counts as waiting";
    page.ran();

    // A page that may not use the event channel gets none of the events,
    // but the replies to its calls (refusals, mostly) still reach it.
    page.emit("auth:login", 2);
    page.answer(3, 9, "refused");
    page.emit("auth:login", 3);
    EXPECT_EQ(page.flush(3, false), batch({reply(9, R"("refused")")}));
    page.ran();
    EXPECT_EQ(page.flush(3, false), std::nullopt);
    EXPECT_EQ(page.outbox.events_waiting(), 0u);
    // With nothing on its way the next push asks for a flush again.
    const int before = page.flushes_posted;
    page.emit("e", 4);
    EXPECT_EQ(page.flushes_posted, before + 1);
}

// A page reads a batch whole: one event whose text was not UTF-8 (a launch
// argument, a file name, a server's reason phrase) made the batch
// unreadable, and every event in it was lost.
TEST(BridgeOutbox, AnEventThatIsNotUtf8CostsNoOtherEventItsPlace) {
    Page page;
    page.emit("streamdeck:event", 1);
    ASSERT_TRUE(
        page.outbox.push_event("single-instance", std::nullopt,
                               json::object{{"args", json::array{"tarnwick", "\xff"}}, {"cwd", "/tmp/caf\xc3"}}));
    page.emit("streamdeck:event", 2);
    const auto text = page.flush();
    ASSERT_TRUE(text);
    EXPECT_TRUE(is_valid_utf8(*text));
    boost::system::error_code ec;
    const json::value parsed = json::parse(*text, ec);
    ASSERT_FALSE(ec) << ec.message();
    const auto& messages = parsed.at("messages").as_array();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].at("payload"), json::value(1));
    EXPECT_EQ(json::serialize(messages[1].at("payload")),
              "{\"args\":[\"tarnwick\",\"\xef\xbf\xbd\"],\"cwd\":\"/tmp/caf\xef\xbf\xbd\"}");
    EXPECT_EQ(messages[2].at("payload"), json::value(2));
}

// No document that may take events (the page still loading, reloading
// after its process ended, the error page): a sign-in or a key press waits
// for the next page, which gets it once it listens.
TEST(BridgeOutbox, EventsWithNoPageToTakeThemWaitForTheNextPageThatListens) {
    Page page;
    page.emit("auth:login", 1);
    page.emit("streamdeck:event", 2);
    page.emit("auth:login", 3);
    EXPECT_EQ(page.flush(0, false), std::nullopt);
    EXPECT_EQ(page.outbox.events_held(), 3u);
    EXPECT_EQ(page.outbox.events_waiting(), 0u);

    EXPECT_TRUE(page.outbox.release("auth:login"));
    page.emit("auth:login", 4);  // emitted once the page listens: after the held ones
    EXPECT_EQ(page.flush(1, true),
              batch({event("auth:login", "1"), event("auth:login", "3"), event("auth:login", "4")}));
    page.ran();
    EXPECT_FALSE(page.outbox.release("other:event"));
    EXPECT_TRUE(page.outbox.release("streamdeck:event"));
    EXPECT_EQ(page.flush(1, true), batch({event("streamdeck:event", "2")}));
    EXPECT_EQ(page.outbox.events_held(), 0u);
}

TEST(BridgeOutbox, HeldEventsPastEitherBoundAreDroppedWithOneLineThatCountsThem) {
    testing::LogCapture log("warn");
    Page page;
    for (int i = 0; i < 300; ++i) page.emit("streamdeck:event", i);
    EXPECT_EQ(page.flush(0, false), std::nullopt);
    EXPECT_EQ(page.outbox.events_held(), Outbox::hold_limit);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warn tarnwick::host::bridge 44 events for window main were "
                                                    "dropped: 256 were already waiting for a page"});

    const auto now = Outbox::Clock::now();
    EXPECT_TRUE(page.outbox.expire(now).has_value()) << "nothing is due yet";
    EXPECT_EQ(page.outbox.expire(now + Outbox::hold_time + std::chrono::seconds(1)), std::nullopt);
    EXPECT_EQ(page.outbox.events_held(), 0u);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1],
              "warn tarnwick::host::bridge 256 events for window main were dropped: no page "
              "listened to them within 10 s");
    // The first held ones were the first emitted: the page gets none of them
    // now, and the dropped ones were the last.
    EXPECT_FALSE(page.outbox.release("streamdeck:event"));
}

TEST(BridgeOutbox, EventsFromManyThreadsKeepEachThreadsOrderAndNoneIsLost) {
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    Outbox outbox("main", std::size_t{threads} * per_thread);
    std::atomic<int> flushes_posted{0};
    std::vector<std::thread> emitters;
    for (int t = 0; t < threads; ++t) {
        emitters.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                auto queued = outbox.push_event("e", std::nullopt, json::value(t * per_thread + i));
                if (queued && *queued) ++flushes_posted;
            }
        });
    }
    // The UI thread's turns, meanwhile: flush when asked, the page runs it.
    std::vector<std::string> batches;
    int flushes_run = 0;
    auto turn = [&] {
        if (flushes_posted.load() == flushes_run) return false;
        ++flushes_run;
        if (auto batch = outbox.flush(1, true)) batches.push_back(batch->text);
        if (outbox.delivered()) ++flushes_posted;
        return true;
    };
    std::atomic<bool> emitted{false};
    std::thread joiner([&] {
        for (auto& e : emitters) e.join();
        emitted = true;
    });
    while (!emitted.load()) (void)turn();
    joiner.join();
    while (turn()) {
    }
    std::vector<int> last(threads, -1);
    std::size_t seen = 0;
    for (const auto& text : batches) {
        auto message = json::parse(text).as_object();
        for (const auto& m : message.at("messages").as_array()) {
            const int n = static_cast<int>(m.at("payload").as_int64());
            ASSERT_GT(n % per_thread, last[n / per_thread]) << "events of one thread out of order";
            last[n / per_thread] = n % per_thread;
            ++seen;
        }
    }
    EXPECT_EQ(seen, static_cast<std::size_t>(threads * per_thread));
    // Every flush posted found something to hand over: none was posted for
    // events that an earlier flush had already taken.
    EXPECT_EQ(flushes_run, static_cast<int>(batches.size()));
}

}  // namespace
}  // namespace tarnwick::host::bridge
