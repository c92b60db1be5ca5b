// Throughput of the Stream Deck records reader beside the generic JSON parser
// on the same bytes: a realistic key press, and a key press whose settings
// hold about 1 MB of nested objects, arrays, strings and numbers.

#include "core/json.hpp"
#include "stream_deck/payload.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using tarnwick::stream_deck::read_stream_deck_payload;

// The settings are small here, so the fields around them make up most of the bytes.
const std::string key_press = R"({
  "action": "com.quenfall.tarnwick.toggle_alerts",
  "context": "9a1c7f3e5b2d48c6a0e4f1b7d3c59e82",
  "device": "4F3E2D1C0B0A99887766554433221100",
  "event": "keyDown",
  "payload": {
    "coordinates": {"column": 3, "row": 1},
    "isInMultiAction": false,
    "settings": {"label": "Alerts", "volume": 0.75, "muted": false}
  }
})";

// Deterministic settings of about `target` bytes: records with text (some of
// it escaped), integers, floats, booleans, nulls and nested arrays.
std::string large_settings_document(std::size_t target) {
    std::string settings = "{\"scenes\":[";
    // A fixed seed and unsigned arithmetic, which wraps at 2^32, give the same number sequence on
    // every run; the first value is 87628868.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // The size is checked before each record, so the text passes the target by at most one record,
    // plus the closing brackets and the outer event added below.
    for (int i = 0; settings.size() < target; ++i) {
        if (i) settings += ',';
        settings += "{\"id\":" + std::to_string(next() % 100000) + ",\"name\":\"Scene " + std::to_string(i) +
                    " \\u00e9\\n \\\"quoted\\\" caf\xC3\xA9\",\"weight\":" + std::to_string(next() % 1000) + "." +
                    std::to_string(next() % 1000) + "e-2,\"enabled\":" + (next() % 2 ? "true" : "false") +
                    ",\"tags\":[\"alpha\",\"beta\",null,-" + std::to_string(next()) +
                    "],\"layout\":{\"x\":" + std::to_string(next() % 1920) + ",\"y\":" + std::to_string(next() % 1080) +
                    ",\"nested\":[[1,2,[3,{\"deep\":\"value\"}]]]}}";
    }
    settings += "]}";
    // The settings are spliced in as the last member of payload, so the two braces after them
    // close payload and then the whole event.
    return R"({"action":"com.quenfall.tarnwick.increment_counter","context":"ctx","device":"dev","event":"keyUp",)"
           R"("payload":{"coordinates":{"column":0,"row":0},"isInMultiAction":true,"settings":)" +
           settings + "}}";
}

const std::string& large_document() {
    // Built on the first call and then shared, so both large benchmarks read identical bytes and
    // the returned reference stays valid between runs.
    static const std::string doc = large_settings_document(1'000'000);
    return doc;
}

void run_ours(benchmark::State& state, const std::string& doc) {
    for (auto _ : state) {
        auto read = read_stream_deck_payload(doc);
        if (!read) state.SkipWithError(read.error().c_str());
        // Keeps the compiler from dropping the read because nothing else uses its result.
        benchmark::DoNotOptimize(read);
    }
    // Both factors are widened to 64 bits before the multiplication. The library divides the total
    // by the elapsed time to report bytes per second.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}

// Counts bytes the same way as run_ours, so the two rates for one document can be compared
// directly.
void run_generic(benchmark::State& state, const std::string& doc) {
    for (auto _ : state) {
        auto value = tarnwick::json::parse(doc);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}

void BM_RecordsReader_KeyPress(benchmark::State& state) { run_ours(state, key_press); }
void BM_GenericParse_KeyPress(benchmark::State& state) { run_generic(state, key_press); }
// The document is an argument, so it is complete before run_ours enters its timed loop.
void BM_RecordsReader_LargeSettings(benchmark::State& state) { run_ours(state, large_document()); }
void BM_GenericParse_LargeSettings(benchmark::State& state) { run_generic(state, large_document()); }

BENCHMARK(BM_RecordsReader_KeyPress);
BENCHMARK(BM_GenericParse_KeyPress);
// One pass covers about 1 MB, hence milliseconds; the key-press pair keeps the library's default
// of nanoseconds.
BENCHMARK(BM_RecordsReader_LargeSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericParse_LargeSettings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
