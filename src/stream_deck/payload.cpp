#include "stream_deck/payload.hpp"

#include "core/strict_json.hpp"

#include <array>

// The three records as tables for the strict reader: the order of each table
// is the declaration order, which is also the array order and the order of
// the missing-field check.

namespace tarnwick::stream_deck {
namespace {

using strict_json::Field;
using strict_json::Reader;

constexpr std::array<Field<Coordinates>, 2> coordinates_fields{{
    {.key = "column", .read = [](Reader& r, Coordinates& c) { return r.read_u32(c.column); }},
    {.key = "row", .read = [](Reader& r, Coordinates& c) { return r.read_u32(c.row); }},
}};

constexpr std::array<Field<StreamDeckPayloadDetails>, 3> details_fields{{
    {.key = "coordinates",
     .read =
         [](Reader& r, StreamDeckPayloadDetails& d) {
             return r.read_record("Coordinates", coordinates_fields, d.coordinates);
         }},
    {.key = "isInMultiAction",
     .read = [](Reader& r, StreamDeckPayloadDetails& d) { return r.read_bool(d.isInMultiAction); }},
    // Present even when null; only an absent member is missing.
    {.key = "settings", .read = [](Reader& r, StreamDeckPayloadDetails& d) { return r.read_any(d.settings); }},
}};

constexpr std::array<Field<StreamDeckPayload>, 5> payload_fields{{
    {.key = "action", .read = [](Reader& r, StreamDeckPayload& p) { return r.read_string(p.action); }},
    {.key = "context", .read = [](Reader& r, StreamDeckPayload& p) { return r.read_string(p.context); }},
    {.key = "device", .read = [](Reader& r, StreamDeckPayload& p) { return r.read_string(p.device); }},
    {.key = "event", .read = [](Reader& r, StreamDeckPayload& p) { return r.read_string(p.event); }},
    {.key = "payload",
     .read = [](Reader& r,
                StreamDeckPayload& p) { return r.read_record("StreamDeckPayloadDetails", details_fields, p.payload); }},
}};

}  // namespace

std::expected<StreamDeckPayload, std::string> read_stream_deck_payload(std::string_view text) {
    return strict_json::read_document(text, "StreamDeckPayload", payload_fields);
}

}  // namespace tarnwick::stream_deck
