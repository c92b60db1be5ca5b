/*
 * Checks the chain from an action identifier to its enum value, and from there to the log text,
 * the serialized name and the JSON event. One table of seven rows drives the first test, which
 * takes each row through the whole chain. The second test feeds near misses of a single identifier
 * and expects no action for them. The tests share only constant data, so they can run in any
 * order.
 */
#include "stream_deck/actions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tarnwick::stream_deck {
namespace {

struct KnownAction {
    const char* identifier;
    StreamDeckAction action;
    const char* log;
    const char* serialized;
};

// Rows must stand in the order of the enum's values, because the table test compares each action's
// numeric value with its row index. Reordering either list alone makes that check fail.
constexpr std::array<KnownAction, 7> known = {{
    {"com.quenfall.tarnwick.mute_alerts", StreamDeckAction::MuteAlerts, "MuteAlerts", "mute_alerts"},
    {"com.quenfall.tarnwick.unmute_alerts", StreamDeckAction::UnmuteAlerts, "UnmuteAlerts", "unmute_alerts"},
    {"com.quenfall.tarnwick.toggle_alerts", StreamDeckAction::ToggleAlerts, "ToggleAlerts", "toggle_alerts"},
    {"com.quenfall.tarnwick.skip_alert", StreamDeckAction::SkipAlert, "SkipAlert", "skip_alert"},
    {"com.quenfall.tarnwick.pause_alerts", StreamDeckAction::PauseAlerts, "PauseAlerts", "pause_alerts"},
    {"com.quenfall.tarnwick.resume_alerts", StreamDeckAction::ResumeAlerts, "ResumeAlerts", "resume_alerts"},
    {"com.quenfall.tarnwick.increment_counter", StreamDeckAction::IncrementCounter, "IncrementCounter",
     "increment_counter"},
}};

TEST(ActionTable, EveryIdentifierGivesItsActionNamesAndEvent) {
    for (std::size_t index = 0; index < known.size(); ++index) {
        const auto& k = known[index];
        SCOPED_TRACE(k.identifier);
        EXPECT_EQ(static_cast<std::size_t>(k.action), index);  // the variant index
        EXPECT_EQ(action_from_identifier(k.identifier), k.action);
        EXPECT_EQ(log_text(k.action), k.log);
        EXPECT_EQ(serialized_name(k.action), k.serialized);
        // Put together by hand, so that row 3 gives exactly {"action":"skip_alert"}. Comparing the
        // text also fixes the spacing, which the comparison of parsed values cannot see.
        const std::string event = std::string(R"({"action":")") + k.serialized + R"("})";
        EXPECT_EQ(to_json_text(StreamDeckEvent{k.action}), event);
        EXPECT_EQ(to_json(StreamDeckEvent{k.action}), json::parse(event));
    }
}

TEST(ActionTable, OnlyTheExactBytesMatch) {
    const std::string skip = "com.quenfall.tarnwick.skip_alert";
    for (const std::string& candidate : {
             skip + "s",                                       // trailing s
             std::string("COM.QUENFALL.TARNWICK.SKIP_ALERT"),  // capitals
             std::string("com.quenfall.tarnwick.Skip_alert"),
             " " + skip,
             skip + " ",
             skip + "\n",                // surrounding whitespace
             std::string("skip_alert"),  // the bare serialized name
             std::string("SkipAlert"),   // the variant name
             std::string("com.quenfall.tarnwick."),
             std::string("com.quenfall.other.skip_alert"),
             skip + std::string(1, '\0'),  // an embedded NUL is not the end of the text
             std::string(),
         }) {
        EXPECT_EQ(action_from_identifier(candidate), std::nullopt) << '"' << candidate << '"';
    }
}

}  // namespace
}  // namespace tarnwick::stream_deck
