// The records reader meets whatever a local program posts to
// /streamdeck/events. Every text must end in a record or in a message that
// points into the text. A record must also be what the generic JSON parser
// reads from the same text: the same strings, and settings equal member by
// member in the same order.

#include "stream_deck/payload.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using tarnwick::fuzz::check;
using tarnwick::json::value;
using tarnwick::stream_deck::StreamDeckPayload;

// The generic reading of the record's fields in the form the text used; the
// strict reader has already refused duplicates, wrong kinds and lengths, so
// these are present with the kinds it read.
void compare_with_generic(const StreamDeckPayload& record, const value& generic) {
    const value *action, *context, *device, *event, *details;
    if (generic.is_array()) {
        const auto& a = generic.get_array();
        check(a.size() == 5, "the record's array has five elements");
        action = &a[0], context = &a[1], device = &a[2], event = &a[3], details = &a[4];
    } else {
        const auto& o = generic.get_object();
        action = o.if_contains("action"), context = o.if_contains("context"), device = o.if_contains("device");
        event = o.if_contains("event"), details = o.if_contains("payload");
        check(action && context && device && event && details, "every field is in the object");
    }
    check(action->as_string() == record.action, "action as the generic parser reads it");
    check(context->as_string() == record.context, "context as the generic parser reads it");
    check(device->as_string() == record.device, "device as the generic parser reads it");
    check(event->as_string() == record.event, "event as the generic parser reads it");

    const value *coordinates, *multi, *settings;
    if (details->is_array()) {
        const auto& a = details->get_array();
        check(a.size() == 3, "the details' array has three elements");
        coordinates = &a[0], multi = &a[1], settings = &a[2];
    } else {
        const auto& o = details->get_object();
        coordinates = o.if_contains("coordinates"), multi = o.if_contains("isInMultiAction");
        settings = o.if_contains("settings");
        check(coordinates && multi && settings, "every detail is in the object");
    }
    const value *column, *row;
    if (coordinates->is_array()) {
        const auto& a = coordinates->get_array();
        check(a.size() == 2, "the coordinates' array has two elements");
        column = &a[0], row = &a[1];
    } else {
        const auto& o = coordinates->get_object();
        column = o.if_contains("column"), row = o.if_contains("row");
        check(column && row, "both coordinates are in the object");
    }
    check(column->to_number<std::uint32_t>() == record.payload.coordinates.column,
          "column as the generic parser reads it");
    check(row->to_number<std::uint32_t>() == record.payload.coordinates.row, "row as the generic parser reads it");
    check(multi->as_bool() == record.payload.isInMultiAction, "isInMultiAction as the generic parser reads it");
    check(tarnwick::fuzz::same_json(*settings, record.payload.settings), "settings as the generic parser reads them",
          tarnwick::json::serialize(record.payload.settings));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = tarnwick::stream_deck::read_stream_deck_payload(text);
    if (!record) {
        tarnwick::fuzz::check_position(text, record.error());
        return 0;
    }
    const auto generic = tarnwick::fuzz::generic_parse(text);
    if (!generic.known) return 0;
    check(generic.value.has_value(), "an accepted record is JSON to the generic parser too");
    compare_with_generic(*record, *generic.value);
    return 0;
}
