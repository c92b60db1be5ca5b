#include "server/content_decoding.hpp"

#include "core/ascii.hpp"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace tarnwick::server {
namespace {

constexpr std::size_t chunk_size = std::size_t{16} * 1024;
// Bodies are at most a few MiB, so no honest sender needs a larger zstd
// window; the cap keeps a crafted frame from making us allocate 128 MiB.
constexpr int zstd_window_log_max = 23;

using Outcome = std::expected<std::string, DecodeFailure>;

std::unexpected<DecodeFailure> corrupt(Coding coding, std::string_view what) {
    return std::unexpected(
        DecodeFailure{DecodeFailure::Kind::corrupt, std::string(coding_name(coding)) + ": " + std::string(what)});
}

std::unexpected<DecodeFailure> too_large() {
    return std::unexpected(DecodeFailure{DecodeFailure::Kind::too_large, {}});
}

// Room for the next chunk of output: never more than one byte past the
// limit in total, which is how an oversize result is recognised.
std::size_t room(const std::string& out, std::size_t limit) { return std::min(chunk_size, limit + 1 - out.size()); }

}  // namespace

// The decoders a body may need, each made when first needed and reset
// before each use. Brotli's decoder has no reset, so it is made per body.
struct detail::DecoderState {
    z_stream zlib{};  // inflate state points back at it: never moved
    bool zlib_ready = false;
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> zstd{nullptr, &ZSTD_freeDCtx};

    DecoderState() = default;
    DecoderState(const DecoderState&) = delete;
    DecoderState& operator=(const DecoderState&) = delete;
    ~DecoderState() {
        if (zlib_ready) inflateEnd(&zlib);
    }
};

namespace {

// The zlib stream, ready for a new gzip or deflate body.
z_stream* zlib_stream(detail::DecoderState& state, int window_bits) {
    if (!state.zlib_ready) {
        if (inflateInit2(&state.zlib, window_bits) != Z_OK) return nullptr;
        state.zlib_ready = true;
    } else if (inflateReset2(&state.zlib, window_bits) != Z_OK) {
        return nullptr;
    }
    return &state.zlib;
}

// The zstd context, ready for a new body.
ZSTD_DCtx* zstd_context(detail::DecoderState& state) {
    if (!state.zstd) {
        state.zstd.reset(ZSTD_createDCtx());
        if (!state.zstd) return nullptr;
        ZSTD_DCtx_setParameter(state.zstd.get(), ZSTD_d_windowLogMax, zstd_window_log_max);
    } else {
        ZSTD_DCtx_reset(state.zstd.get(), ZSTD_reset_session_only);  // the window cap stays
    }
    return state.zstd.get();
}

Outcome inflate_zlib(detail::DecoderState& state, Coding coding, std::string_view in, std::size_t limit) {
    z_stream* stream = zlib_stream(state, coding == Coding::gzip ? 16 + MAX_WBITS : MAX_WBITS);
    if (stream == nullptr) return corrupt(coding, "decoder could not start");
    z_stream& zs = *stream;

    std::string out;
    std::array<char, chunk_size> buffer;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    while (true) {
        if (out.size() > limit) return too_large();
        const std::size_t space = room(out, limit);
        zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
        zs.avail_out = static_cast<uInt>(space);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer.data(), space - zs.avail_out);
        if (rc == Z_STREAM_END) {
            if (out.size() > limit) return too_large();
            if (zs.avail_in == 0) return out;
            // gzip allows several members one after another.
            if (coding != Coding::gzip) return corrupt(coding, "data after the end of the stream");
            if (inflateReset(&zs) != Z_OK) return corrupt(coding, "decoder could not restart");
            continue;
        }
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && zs.avail_out != 0) return corrupt(coding, "truncated data");
        if (rc != Z_OK && rc != Z_BUF_ERROR) return corrupt(coding, zs.msg != nullptr ? zs.msg : "invalid data");
    }
}

Outcome decode_brotli(std::string_view in, std::size_t limit) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return corrupt(Coding::br, "decoder could not start");
    std::string out;
    std::array<std::uint8_t, chunk_size> buffer;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    std::size_t avail_in = in.size();
    while (true) {
        if (out.size() > limit) return too_large();
        const std::size_t space = room(out, limit);
        std::uint8_t* next_out = buffer.data();
        std::size_t avail_out = space;
        const auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), space - avail_out);
        switch (rc) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (out.size() > limit) return too_large();
                if (avail_in != 0) return corrupt(Coding::br, "data after the end of the stream");
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return corrupt(Coding::br, "truncated data");
            case BROTLI_DECODER_RESULT_ERROR:
                return corrupt(Coding::br, BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

Outcome decode_zstd(detail::DecoderState& state, std::string_view in, std::size_t limit) {
    ZSTD_DCtx* ctx = zstd_context(state);
    if (ctx == nullptr) return corrupt(Coding::zstd, "decoder could not start");
    std::string out;
    std::array<char, chunk_size> buffer;
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    while (true) {
        if (out.size() > limit) return too_large();
        const std::size_t space = room(out, limit);
        ZSTD_outBuffer output{buffer.data(), space, 0};
        const std::size_t pending = ZSTD_decompressStream(ctx, &output, &input);
        if (ZSTD_isError(pending)) {
            // A frame that needs a window beyond the cap holds far more than
            // any route takes: it is refused as too large, not as corrupt.
            if (ZSTD_getErrorCode(pending) == ZSTD_error_frameParameter_windowTooLarge) return too_large();
            return corrupt(Coding::zstd, ZSTD_getErrorName(pending));
        }
        out.append(buffer.data(), output.pos);
        // Several frames may follow one another; the body ends where the
        // input ends, and it must end on a frame boundary (0: a frame is
        // complete and flushed; asking again would start reading a new one).
        if (input.pos == input.size) {
            if (pending == 0) {
                if (out.size() > limit) return too_large();
                return out;
            }
            if (output.pos < space) return corrupt(Coding::zstd, "truncated data");
        }
    }
}

Outcome decode_one(detail::DecoderState& state, Coding coding, std::string_view in, std::size_t limit) {
    switch (coding) {
        case Coding::gzip:
        case Coding::deflate: return inflate_zlib(state, coding, in, limit);
        case Coding::br: return decode_brotli(in, limit);
        case Coding::zstd: return decode_zstd(state, in, limit);
    }
    return corrupt(coding, "unknown coding");
}

}  // namespace

std::string_view coding_name(Coding coding) {
    switch (coding) {
        case Coding::gzip: return "gzip";
        case Coding::deflate: return "deflate";
        case Coding::br: return "br";
        case Coding::zstd: return "zstd";
    }
    return "unknown";
}

std::expected<std::vector<Coding>, std::string> parse_content_encoding(std::string_view value) {
    std::vector<Coding> codings;
    while (true) {
        const auto comma = value.find(',');
        const std::string item = ascii::to_lower(ascii::trim_blanks(value.substr(0, comma)));
        if (item == "gzip" || item == "x-gzip")
            codings.push_back(Coding::gzip);
        else if (item == "deflate")
            codings.push_back(Coding::deflate);
        else if (item == "br")
            codings.push_back(Coding::br);
        else if (item == "zstd")
            codings.push_back(Coding::zstd);
        else if (!item.empty() && item != "identity")
            return std::unexpected(item);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return codings;
}

std::expected<std::string, DecodeFailure> decode_body(std::string body, std::span<const Coding> codings,
                                                      std::size_t limit) {
    return BodyDecoder().decode(std::move(body), codings, limit);
}

BodyDecoder::BodyDecoder() : m_state(std::make_unique<detail::DecoderState>()) {}
BodyDecoder::~BodyDecoder() = default;
BodyDecoder::BodyDecoder(BodyDecoder&&) noexcept = default;
BodyDecoder& BodyDecoder::operator=(BodyDecoder&&) noexcept = default;

std::expected<std::string, DecodeFailure> BodyDecoder::decode(std::string body, std::span<const Coding> codings,
                                                              std::size_t limit) {
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        auto decoded = decode_one(*m_state, *it, body, limit);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        body = std::move(*decoded);
    }
    if (body.size() > limit) return too_large();
    return body;
}

}  // namespace tarnwick::server
