// Content decoding meets whatever a local program sends as a coded body, and
// its limit is all that stands between a few bytes on the wire and gigabytes
// in memory. The first input byte says what a run does with the rest:
//
//   bits 0-1  the coding (gzip, deflate, br, zstd)
//   bits 2-4  the limit, one of `limits` (chunk edges and the routes' own)
//   bits 5-6  0: decode the rest as coded with that coding
//             1: decode the rest as coded twice (another coding first)
//             2: code the rest with that coding, then decode it: the same
//                bytes come back, or too_large exactly when there are more
//                than the limit; bit 7 codes it as two members (frames)
//             3: read the rest as a Content-Encoding value
//
// Decoded results never exceed the limit, and a corrupt body's detail names
// its coding. One BodyDecoder serves every run, as one serves a worker's
// bodies: each run also checks that nothing of the run before leaks into
// the next (a round trip after a failed body must still come back whole).

#include "server/content_decoding.hpp"

#include "fuzz_check.hpp"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarnwick::fuzz::check;
using tarnwick::server::Coding;
using tarnwick::server::DecodeFailure;

constexpr std::array<Coding, 4> codings{Coding::gzip, Coding::deflate, Coding::br, Coding::zstd};
constexpr std::array<std::size_t, 8> limits{0, 1, 100, 16'383, 16'384, 16'385, 65'536, 262'144};

// The coders of the round trip, made once: a fresh deflate or zstd context
// per run costs more than the run itself.
class Encoders {
public:
    Encoders() : m_zstd(ZSTD_createCCtx(), &ZSTD_freeCCtx) {
        check(m_zstd != nullptr, "zstd encoder");
        ZSTD_CCtx_setParameter(m_zstd.get(), ZSTD_c_compressionLevel, 1);
        for (int gzip = 0; gzip < 2; ++gzip)
            check(deflateInit2(&m_zlib[gzip], 1, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 8,
                               Z_DEFAULT_STRATEGY) == Z_OK,
                  "zlib encoder");
    }
    ~Encoders() {
        for (auto& zs : m_zlib) deflateEnd(&zs);
    }
    Encoders(const Encoders&) = delete;
    Encoders& operator=(const Encoders&) = delete;

    std::string encode(Coding coding, std::string_view in) {
        switch (coding) {
            case Coding::gzip: return zlib(m_zlib[1], in);
            case Coding::deflate: return zlib(m_zlib[0], in);
            case Coding::br: return brotli(in);
            case Coding::zstd: return zstd(in);
        }
        return {};
    }

private:
    static std::string zlib(z_stream& zs, std::string_view in) {
        check(deflateReset(&zs) == Z_OK, "zlib encoder reset");
        std::string out(deflateBound(&zs, uLong(in.size())), '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = uInt(in.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        check(deflate(&zs, Z_FINISH) == Z_STREAM_END, "zlib encodes");
        out.resize(out.size() - zs.avail_out);
        return out;
    }

    static std::string brotli(std::string_view in) {
        std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
        std::size_t size = out.size();
        check(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                                    reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())),
              "brotli encodes");
        out.resize(size);
        return out;
    }

    std::string zstd(std::string_view in) {
        std::string out(ZSTD_compressBound(in.size()), '\0');
        const std::size_t size = ZSTD_compress2(m_zstd.get(), out.data(), out.size(), in.data(), in.size());
        check(!ZSTD_isError(size), "zstd encodes");
        out.resize(size);
        return out;
    }

    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> m_zstd;
    std::array<z_stream, 2> m_zlib{};  // deflate, gzip
};

void check_outcome(const std::expected<std::string, DecodeFailure>& decoded, std::span<const Coding> applied,
                   std::size_t limit) {
    if (decoded) {
        check(decoded->size() <= limit, "a decoded body fits the limit");
        return;
    }
    if (decoded.error().kind == DecodeFailure::Kind::too_large) return;
    bool named = false;
    for (Coding coding : applied)
        named = named || decoded.error().detail.starts_with(std::string(coding_name(coding)) + ": ");
    check(named, "a corrupt body's detail names its coding", decoded.error().detail);
}

void round_trip(Encoders& encoders, tarnwick::server::BodyDecoder& decoder, Coding coding, std::string_view plain,
                std::size_t limit, bool two_members) {
    std::string wire;
    if (two_members) {
        const std::size_t half = plain.size() / 2;
        wire = encoders.encode(coding, plain.substr(0, half)) + encoders.encode(coding, plain.substr(half));
    } else {
        wire = encoders.encode(coding, plain);
    }
    const Coding one[] = {coding};
    const auto decoded = decoder.decode(std::move(wire), one, limit);
    // gzip members and zstd frames may follow one another; a deflate or
    // brotli stream ends where it ends.
    if (two_members && (coding == Coding::deflate || coding == Coding::br)) {
        check(!decoded && (decoded.error().kind == DecodeFailure::Kind::too_large ||
                           decoded.error().detail.ends_with("data after the end of the stream")),
              "a second stream after the end is refused");
        return;
    }
    if (plain.size() > limit) {
        check(!decoded && decoded.error().kind == DecodeFailure::Kind::too_large, "more than the limit is too_large");
        return;
    }
    check(decoded.has_value(), "a coded body decodes", decoded ? "" : decoded.error().detail);
    check(*decoded == plain, "decoding gives back the coded bytes");
}

void header(std::string_view value) {
    const auto parsed = tarnwick::server::parse_content_encoding(value);
    if (!parsed) {
        check(!parsed.error().empty() && parsed.error() != "identity", "an unsupported coding is named");
        return;
    }
    // The codings read back the same from their own names.
    std::string names;
    for (Coding coding : *parsed) names += std::string(coding_name(coding)) + ",";
    check(tarnwick::server::parse_content_encoding(names) == parsed, "coding names read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Encoders encoders;
    static tarnwick::server::BodyDecoder decoder;
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Coding coding = codings[control & 3];
    const std::size_t limit = limits[(control >> 2) & 7];
    switch ((control >> 5) & 3) {
        case 0: {
            const Coding applied[] = {coding};
            check_outcome(decoder.decode(std::string(rest), applied, limit), applied, limit);
            break;
        }
        case 1: {
            const Coding applied[] = {codings[(control + 1) & 3], coding};
            check_outcome(decoder.decode(std::string(rest), applied, limit), applied, limit);
            break;
        }
        case 2: round_trip(encoders, decoder, coding, rest, limit, (control & 0x80) != 0); break;
        case 3: header(rest); break;
    }
    return 0;
}
