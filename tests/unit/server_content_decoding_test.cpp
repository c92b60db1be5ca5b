/*
 * Compresses texts with zlib, brotli and zstd themselves and checks that the decoder gives them
 * back, or refuses them with the right kind of failure. encode() picks the library for a coding,
 * and several tests run the same steps over all_codings. A list of codings is in the order they
 * were applied, both from the header parser and into the decoder, which undoes them from the end.
 * decode_body() takes one body on its own; the last test uses it as the yardstick for a
 * BodyDecoder that is kept from body to body.
 */
#include "server/content_decoding.hpp"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnwick::server {
namespace {

// deflateBound() gives the worst case for this input, so a single deflate() with Z_FINISH must
// reach the end of the stream. total_out then says where to cut the string.
std::string zlib_encode(std::string_view in, bool gzip) {
    z_stream zs{};
    // The window argument also selects the wrapper: 16 + 15 = 31 writes a gzip header and trailer,
    // plain 15 a zlib one, which is what HTTP calls deflate.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())), '\0');
    // next_in is not a pointer to const in zlib's default build, hence the cast; deflate() only
    // reads from it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string brotli_encode(std::string_view in) {
    std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
    // Used both ways: the room in the buffer on the way in, the number of bytes written on the way
    // back.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                                      reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::string zstd_encode(std::string_view in) {
    std::string out(ZSTD_compressBound(in.size()), '\0');
    // The result is either a size or an error code in the same type, so it is checked before it
    // serves as a length.
    const auto size = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

std::string encode(Coding coding, std::string_view in) {
    switch (coding) {
        case Coding::gzip: return zlib_encode(in, true);
        case Coding::deflate: return zlib_encode(in, false);
        case Coding::br: return brotli_encode(in);
        case Coding::zstd: return zstd_encode(in);
    }
    // The four codings return above; this covers a value outside them, which the type of an enum
    // does not exclude.
    return {};
}

// A coding added here needs a case in encode() as well, or its tests run on an empty body.
const Coding all_codings[] = {Coding::gzip, Coding::deflate, Coding::br, Coding::zstd};

// Names match in any case, x-gzip means gzip, spaces around a name are dropped, and identity and
// empty items add nothing to the list.
TEST(ContentEncodingHeader, ListsCodingsInTheOrderApplied) {
    EXPECT_EQ(parse_content_encoding(""), std::vector<Coding>{});
    EXPECT_EQ(parse_content_encoding("identity"), std::vector<Coding>{});
    EXPECT_EQ(parse_content_encoding("GZip"), std::vector<Coding>{Coding::gzip});
    EXPECT_EQ(parse_content_encoding("x-gzip"), std::vector<Coding>{Coding::gzip});
    EXPECT_EQ(parse_content_encoding(" deflate , identity,br,,zstd "),
              (std::vector<Coding>{Coding::deflate, Coding::br, Coding::zstd}));
    // One unknown name fails the whole header and is itself the error, even after a known coding.
    EXPECT_EQ(parse_content_encoding("gzip, compress"), std::unexpected(std::string("compress")));
    EXPECT_EQ(parse_content_encoding("lzma"), std::unexpected(std::string("lzma")));
}

TEST(ContentDecoding, EveryCodingRoundTrips) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "{\"action\":\"com.quenfall.tarnwick.skip_alert\",\"n\":" + std::to_string(i) + "}";
    for (Coding coding : all_codings) {
        const Coding one[] = {coding};
        // The text is about 269 000 bytes and the limit is exactly its size, so a body that just
        // fits must pass.
        auto decoded = decode_body(encode(coding, text), one, text.size());
        ASSERT_TRUE(decoded.has_value()) << coding_name(coding) << ": " << decoded.error().detail;
        EXPECT_EQ(*decoded, text) << coding_name(coding);
    }
}

TEST(ContentDecoding, SeveralCodingsAreUndoneLastFirst) {
    const std::string text = "a body coded three times over";
    // Built from the inside out: gzip first, zstd last and outermost. The list below names them in
    // that same order, so the decoder must start with zstd.
    const std::string wire = encode(Coding::zstd, encode(Coding::br, encode(Coding::gzip, text)));
    const Coding applied[] = {Coding::gzip, Coding::br, Coding::zstd};
    auto decoded = decode_body(wire, applied, 1024);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().detail;
    EXPECT_EQ(*decoded, text);
}

TEST(ContentDecoding, LimitAppliesToTheDecodedSize) {
    const std::size_t limit = 262'144;
    const std::string exact(limit, 'x');
    // One byte over: 262 144 bytes are accepted and 262 145 refused.
    const std::string over(limit + 1, 'x');
    const std::string bomb(std::size_t{16} * 1024 * 1024, 'x');  // a few KB on the wire
    for (Coding coding : all_codings) {
        const Coding one[] = {coding};
        auto fits = decode_body(encode(coding, exact), one, limit);
        EXPECT_TRUE(fits.has_value()) << coding_name(coding) << ": " << (fits ? "" : fits.error().detail);
        auto refused = decode_body(encode(coding, over), one, limit);
        ASSERT_FALSE(refused.has_value()) << coding_name(coding);
        EXPECT_EQ(refused.error().kind, DecodeFailure::Kind::too_large) << coding_name(coding);

        // 16 MiB is 64 times the limit, yet stays under 32 KiB on the wire: deflate reaches about
        // 1000 to 1 on such text, so some 16 KB. The wire size gives no hint of it, so the limit
        // has to act on the output.
        const std::string wire = encode(coding, bomb);
        EXPECT_LT(wire.size(), 32u * 1024) << coding_name(coding);
        auto bomb_refused = decode_body(wire, one, limit);
        ASSERT_FALSE(bomb_refused.has_value()) << coding_name(coding);
        EXPECT_EQ(bomb_refused.error().kind, DecodeFailure::Kind::too_large) << coding_name(coding);
    }
}

TEST(ContentDecoding, CorruptOrTruncatedDataIsRefused) {
    const std::string text(10'000, 'y');
    for (Coding coding : all_codings) {
        const Coding one[] = {coding};
        const std::string wire = encode(coding, text);
        // In turn: bytes that were never compressed, a stream cut in half, a whole stream with
        // bytes after its end, and nothing at all. An empty body counts as corrupt, not as an
        // empty result.
        const std::string cases[] = {
            "this is not compressed at all",
            wire.substr(0, wire.size() / 2),
            wire + "trailing junk!",
            "",
        };
        for (const auto& body : cases) {
            // The limit is far above the 10 000 bytes of text, so size cannot be the reason for
            // the refusal.
            auto decoded = decode_body(body, one, 1'000'000);
            ASSERT_FALSE(decoded.has_value()) << coding_name(coding) << " / " << body.size();
            EXPECT_EQ(decoded.error().kind, DecodeFailure::Kind::corrupt) << coding_name(coding);
            EXPECT_TRUE(decoded.error().detail.starts_with(coding_name(coding))) << decoded.error().detail;
        }
    }
}

TEST(ContentDecoding, ConcatenatedGzipMembersAndZstdFramesAreOneBody) {
    const Coding gzip[] = {Coding::gzip};
    // Both formats allow several complete streams back to back, so the end of the first is not the
    // end of the body. Bytes that do not begin another one are corrupt, as the test above shows.
    EXPECT_EQ(decode_body(zlib_encode("one,", true) + zlib_encode("two", true), gzip, 100), std::string("one,two"));
    const Coding zstd[] = {Coding::zstd};
    EXPECT_EQ(decode_body(zstd_encode("one,") + zstd_encode("two"), zstd, 100), std::string("one,two"));
}

// One decoder through a run of bodies of every coding and outcome, twice
// over, so each body follows others that ended mid-stream (truncated, over
// the limit, a refused zstd window) or switched between gzip and deflate: it
// must answer each exactly as a fresh decoder does.
TEST(BodyDecoder, EachBodyStartsAfreshWhateverTheLastOneDid) {
    struct Case {
        std::string wire;
        std::vector<Coding> codings;
        std::size_t limit;
    };
    const std::string text(20'000, 'z');
    std::vector<Case> cases;
    for (Coding coding : all_codings) {
        const std::string wire = encode(coding, text);
        // Five bodies per coding in a fixed order: cut short, whole, over its limit (20 000 bytes
        // against 1 000), with junk after the end, and a short one. The checks at the end of the
        // test pick the first three by index, so the order matters.
        cases.push_back({wire.substr(0, wire.size() / 2), {coding}, 100'000});
        cases.push_back({wire, {coding}, 100'000});
        cases.push_back({wire, {coding}, 1'000});
        cases.push_back({wire + "junk", {coding}, 100'000});
        cases.push_back({encode(coding, "short"), {coding}, 100});
    }
    // A zstd frame whose window is past the decoder's cap, and so too large.
    {
        // The pointer frees the context also when the ASSERT below leaves the test early.
        std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, 27);
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 0);
        std::string wire(ZSTD_compressBound(text.size()), '\0');
        const auto size = ZSTD_compress2(cctx.get(), wire.data(), wire.size(), text.data(), text.size());
        ASSERT_FALSE(ZSTD_isError(size));
        wire.resize(size);
        cases.push_back({wire, {Coding::zstd}, 100'000});
    }
    // Two layers in one body, both made with zlib; gzip was applied first and so is undone last.
    cases.push_back({encode(Coding::deflate, encode(Coding::gzip, text)), {Coding::gzip, Coding::deflate}, 100'000});

    BodyDecoder decoder;
    // In the second pass the first body, a truncated gzip one, follows the two-layer body, where
    // in the first pass it met a new decoder.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const auto fresh = decode_body(c.wire, c.codings, c.limit);
            const auto reused = decoder.decode(c.wire, c.codings, c.limit);
            // A mismatch must stop the test here: the branches below look at fresh alone to decide
            // whether to read the value or the error of both results.
            ASSERT_EQ(reused.has_value(), fresh.has_value()) << "case " << i;
            if (fresh) {
                EXPECT_EQ(*reused, *fresh) << "case " << i;
            } else {
                EXPECT_EQ(reused.error().kind, fresh.error().kind) << "case " << i;
                EXPECT_EQ(reused.error().detail, fresh.error().detail) << "case " << i;
            }
        }
    }
    // The run holds every outcome, so the comparison above meant something.
    EXPECT_EQ(decode_body(cases[1].wire, cases[1].codings, cases[1].limit), text);
    // Indices 0 to 2 belong to gzip, the first of all_codings: the truncated body, the whole one
    // and the one held to 1 000 bytes.
    EXPECT_EQ(decode_body(cases[0].wire, cases[0].codings, cases[0].limit).error().kind, DecodeFailure::Kind::corrupt);
    EXPECT_EQ(decode_body(cases[2].wire, cases[2].codings, cases[2].limit).error().kind,
              DecodeFailure::Kind::too_large);
}

}  // namespace
}  // namespace tarnwick::server
