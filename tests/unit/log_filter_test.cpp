#include "core/log.hpp"

#include "support/capture_log.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

namespace {
// Counts how often it is formatted.
struct Probe {
    int* calls;
};
}  // namespace

template <>
struct fmt::formatter<Probe> : fmt::formatter<std::string_view> {
    auto format(const Probe& p, fmt::format_context& ctx) const {
        ++*p.calls;
        return fmt::formatter<std::string_view>::format("probe", ctx);
    }
};

namespace tarnwick::log {
namespace {

struct FilterCase {
    const char* directives;
    Level level;
    const char* target;
    bool enabled;
};

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, DecidesByLongestMatchingTarget) {
    const auto& c = GetParam();
    EXPECT_EQ(Filter::parse(c.directives).enabled(c.level, c.target), c.enabled)
        << "directives `" << c.directives << "`, " << level_name(c.level) << " " << c.target;
}

constexpr const char* relay = "tarnwick::stream_deck::streamdeck";
constexpr const char* handlers = "tarnwick::server::handlers::streamdeck";

INSTANTIATE_TEST_SUITE_P(
    Directives, FilterTable,
    ::testing::Values(
        // The default: info and above from every target.
        FilterCase{"info", Level::info, relay, true}, FilterCase{"info", Level::warn, relay, true},
        FilterCase{"info", Level::debug, relay, false},
        // A target directive wins over the default for its module and below.
        FilterCase{"info,tarnwick::server=debug", Level::debug, handlers, true},
        FilterCase{"info,tarnwick::server=debug", Level::debug, relay, false},
        FilterCase{"debug,tarnwick::server=error", Level::warn, handlers, false},
        // Longest prefix wins, whatever the order of the directives.
        FilterCase{"tarnwick::server::handlers=trace,tarnwick::server=warn", Level::trace, handlers, true},
        FilterCase{"tarnwick::server=warn,tarnwick::server::handlers=off", Level::error, handlers, false},
        // Prefixes stop at module boundaries.
        FilterCase{"tarnwick::serv=trace", Level::error, handlers, false},
        // Only the listed targets write when there is no bare level.
        FilterCase{"tarnwick::stream_deck=info", Level::error, handlers, false},
        FilterCase{"tarnwick::stream_deck=info", Level::info, relay, true},
        // A bare target switches every level on for it; case does not matter for levels.
        FilterCase{"tarnwick::stream_deck", Level::trace, relay, true}, FilterCase{"WARN", Level::warn, relay, true},
        FilterCase{"off", Level::error, relay, false},
        // Unreadable directives are skipped.
        FilterCase{"info,tarnwick::server=loud", Level::debug, handlers, false},
        FilterCase{"", Level::error, relay, false}),
    [](const ::testing::TestParamInfo<FilterCase>& info) {
        return tarnwick::testing::case_name(info.index,
                                            {info.param.directives, level_name(info.param.level), info.param.target});
    });

TEST(LogFacade, FormatsOnlyWhatTheFilterLetsThrough) {
    testing::LogCapture capture("info");
    int formatted = 0;
    log::debug(relay, "hidden {}", Probe{&formatted});
    EXPECT_EQ(formatted, 0);
    log::info(relay, "shown {}", Probe{&formatted});
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"info tarnwick::stream_deck::streamdeck shown probe"});
}

// Text from outside (a page's error message, a URL, a folder name) can
// reach any log line; none of it may end the line, forge the next one or
// act on the terminal.
TEST(LogFacade, ControlCharactersNeverReachTheSink) {
    testing::LogCapture capture("info");
    log::warn(relay, "page said {}", "bad\nINFO forged\x1b[2J\xe2\x80\xae!");
    log::info(relay, "plain caf\xc3\xa9 \\n stays");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "warn tarnwick::stream_deck::streamdeck page said bad\\nINFO forged\\u{1b}[2J\\u{202e}!",
                  "info tarnwick::stream_deck::streamdeck plain caf\xc3\xa9 \\n stays"}));
}

TEST(LogStyle, ReadsTheThreeStyles) {
    EXPECT_EQ(parse_style("always"), Style::always);
    EXPECT_EQ(parse_style("never"), Style::never);
    EXPECT_EQ(parse_style("auto"), Style::automatic);
    EXPECT_EQ(parse_style(""), Style::automatic);
}

}  // namespace
}  // namespace tarnwick::log
