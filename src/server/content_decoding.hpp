#pragma once

// Decoding of content-coded request bodies (gzip, deflate, br, zstd). The
// size limits of the routes apply to the decoded body, so every decoder
// stops once it has produced one byte more than the limit: a small body
// that would inflate to gigabytes costs no more than the limit.

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::server {

enum class Coding { gzip, deflate, br, zstd };

[[nodiscard]] std::string_view coding_name(Coding coding);

// Reads a Content-Encoding value: a comma list of codings in the order they
// were applied. "identity" and empty items are dropped; "x-gzip" is gzip.
// The error is the first coding that is not supported, as written.
[[nodiscard]] std::expected<std::vector<Coding>, std::string> parse_content_encoding(std::string_view value);

struct DecodeFailure {
    enum class Kind { corrupt, too_large };
    Kind kind;
    std::string detail;  // for corrupt: which coding and what went wrong
};

// Undoes the codings (last applied first). Fails with too_large as soon as a
// stage would yield more than limit bytes, and with corrupt when a stage
// meets malformed or truncated data.
[[nodiscard]] std::expected<std::string, DecodeFailure> decode_body(std::string body, std::span<const Coding> codings,
                                                                    std::size_t limit);

namespace detail {
struct DecoderState;
}

// decode_body with decoder state kept from one body to the next: making a
// zstd context or a zlib stream costs more than decoding a small body, so a
// caller that decodes many bodies keeps one of these. Each body starts from
// a reset state, whatever the previous one did (a failure included). A
// finished zstd frame's window buffer stays allocated for the next body (at
// most 8 MiB). Not thread-safe: one per thread. A moved-from decoder may only
// be assigned to or destroyed.
class BodyDecoder {
public:
    BodyDecoder();
    ~BodyDecoder();
    BodyDecoder(BodyDecoder&&) noexcept;
    BodyDecoder& operator=(BodyDecoder&&) noexcept;

    [[nodiscard]] std::expected<std::string, DecodeFailure> decode(std::string body, std::span<const Coding> codings,
                                                                   std::size_t limit);

private:
    std::unique_ptr<detail::DecoderState> m_state;
};

}  // namespace tarnwick::server
