/*
 * Translates Stream Deck actions between plug-in identifiers, log names and JSON, all from one
 * constant table. Incoming identifiers are found by a linear search, while the way back from an
 * action indexes the table directly. That indexing is sound only while row order matches the
 * enumeration, which a compile-time check enforces.
 */
#include "stream_deck/actions.hpp"

#include <array>

namespace tarnwick::stream_deck {
namespace {

// Every plug-in action identifier is this prefix followed by the action's
// serialized name.
constexpr std::string_view identifier_prefix = "com.quenfall.tarnwick.";

struct ActionEntry {
    StreamDeckAction action;
    std::string_view identifier;
    std::string_view variant;
    std::string_view serialized;
};

// Rows stand in the order of the enumeration's values. A new enumerator needs its row here: the
// check below walks the rows, so it does not notice an enumerator that has none.
constexpr std::array<ActionEntry, 7> action_table = {{
    {StreamDeckAction::MuteAlerts, "com.quenfall.tarnwick.mute_alerts", "MuteAlerts", "mute_alerts"},
    {StreamDeckAction::UnmuteAlerts, "com.quenfall.tarnwick.unmute_alerts", "UnmuteAlerts", "unmute_alerts"},
    {StreamDeckAction::ToggleAlerts, "com.quenfall.tarnwick.toggle_alerts", "ToggleAlerts", "toggle_alerts"},
    {StreamDeckAction::SkipAlert, "com.quenfall.tarnwick.skip_alert", "SkipAlert", "skip_alert"},
    {StreamDeckAction::PauseAlerts, "com.quenfall.tarnwick.pause_alerts", "PauseAlerts", "pause_alerts"},
    {StreamDeckAction::ResumeAlerts, "com.quenfall.tarnwick.resume_alerts", "ResumeAlerts", "resume_alerts"},
    {StreamDeckAction::IncrementCounter, "com.quenfall.tarnwick.increment_counter", "IncrementCounter",
     "increment_counter"},
}};

// The table is indexed by the enumeration's value and each identifier is the
// prefix plus the serialized name; checked here so the two never drift.
constexpr bool table_is_consistent() {
    for (std::size_t i = 0; i < action_table.size(); ++i) {
        const auto& entry = action_table[i];
        if (static_cast<std::size_t>(entry.action) != i) return false;
        // Tested before the substr below, which needs an identifier at least as long as the
        // prefix.
        if (!entry.identifier.starts_with(identifier_prefix)) return false;
        if (entry.identifier.substr(identifier_prefix.size()) != entry.serialized) return false;
    }
    return true;
}
static_assert(table_is_consistent());

// No bounds check: the action must be one that has a row.
const ActionEntry& entry_of(StreamDeckAction action) { return action_table[static_cast<std::size_t>(action)]; }

}  // namespace

std::optional<StreamDeckAction> action_from_identifier(std::string_view identifier) {
    // The whole identifier must match, case included; the bare "mute_alerts" without its prefix
    // gives none.
    for (const auto& entry : action_table)
        if (entry.identifier == identifier) return entry.action;
    return std::nullopt;
}

std::string_view log_text(StreamDeckAction action) { return entry_of(action).variant; }

std::string_view serialized_name(StreamDeckAction action) { return entry_of(action).serialized; }

// The action is written under its serialized name, so MuteAlerts becomes {"action":"mute_alerts"}.
json::value to_json(const StreamDeckEvent& event) {
    json::object object;
    object.emplace("action", serialized_name(event.action));
    return object;
}

std::string to_json_text(const StreamDeckEvent& event) { return json::serialize(to_json(event)); }

}  // namespace tarnwick::stream_deck
