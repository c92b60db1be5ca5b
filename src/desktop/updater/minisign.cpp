#include "desktop/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarnwick::desktop::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// 42 bytes here and 74 in the signature line; decode_line insists on the exact size, so the
// parsers can index and copy without further checks.
constexpr std::size_t key_line_size = 2 + 8 + 32;  // algorithm, key id, Ed25519 key
constexpr std::size_t sig_line_size = 2 + 8 + 64;  // algorithm, key id, Ed25519 signature
// The trusted comment is signed and shown; minisign bounds it the same way.
constexpr std::size_t trusted_comment_limit = 8192;

bool init_sodium() {
    // The result is kept for the life of the process: if the first attempt fails, later calls
    // report failure without trying again.
    static const bool ready = sodium_init() >= 0;  // thread-safe, and idempotent in libsodium
    return ready;
}

// Accepts both LF and CRLF ends: "a\r\nb\n" gives "a" and "b", with no empty line after the last
// break. The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t expected, std::string_view what) {
    auto bytes = decode_base64(line);
    if (!bytes) return fail("Invalid encoding in minisign data: the " + std::string(what) + " is not Base64");
    if (bytes->size() != expected)
        return fail("Invalid encoding in minisign data: the " + std::string(what) + " has " +
                    std::to_string(bytes->size()) + " bytes instead of " + std::to_string(expected));
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (!init_sodium()) return fail("libsodium could not be initialised");
    // Every 4 characters give 3 bytes, and the extra 3 cover an incomplete last group. A key line
    // of 56 characters gets room for 45 bytes and decodes to 42; the resize below cuts the rest.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are set to be ignored, so a space or line break inside the text is an error.
    // libsodium may stop early at a character it does not know and still return 0, hence the
    // comparison of `end` with the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return fail("invalid Base64");
    out.resize(length);
    return out;
}

Result<MinisignPublicKey> MinisignPublicKey::parse(std::string_view file_text) {
    auto lines = lines_of(file_text);
    // The comment line is optional in a key given as text.
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix)) lines.erase(lines.begin());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // A comment without its key, an empty text and two key lines all end here, so front() below
    // has a line to return.
    if (lines.size() != 1) return fail("Invalid encoding in minisign data: the public key is not one Base64 line");
    auto bytes = decode_line(lines.front(), key_line_size, "public key");
    if (!bytes) return std::unexpected(bytes.error());
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("Unsupported algorithm in the public key");
    MinisignPublicKey key;
    // Bytes 0 and 1 are the algorithm, 2 to 9 the key id and 10 to 41 the key.
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignSignature> MinisignSignature::parse(std::string_view file_text) {
    auto lines = lines_of(file_text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // The count is tested first, so lines[0] and lines[2] are read only when all four lines exist.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fail(
            "Invalid encoding in minisign data: a signature file has four lines, the first and third "
            "of them comments");
    auto bytes = decode_line(lines[1], sig_line_size, "signature");
    if (!bytes) return std::unexpected(bytes.error());
    MinisignSignature sig;
    // "Ed" signs the data itself and "ED" signs its BLAKE2b hash. verify_minisign must follow the
    // same choice, or a valid signature would not match.
    if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
        sig.prehashed = false;
    } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
        sig.prehashed = true;
    } else {
        return fail("Unsupported signature algorithm");
    }
    std::copy_n(bytes->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(bytes->begin() + 10, 64, sig.signature.begin());
    // Kept without its prefix, because the global signature covers only the text after it.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    if (sig.trusted_comment.size() > trusted_comment_limit) return fail("The trusted comment is too long");
    // This line is a bare 64-byte signature with no algorithm or key id in front.
    auto global = decode_line(lines[3], 64, "global signature");
    if (!global) return std::unexpected(global.error());
    std::copy(global->begin(), global->end(), sig.global_signature.begin());
    return sig;
}

namespace {

// The signed message and where its bytes come from: memory, or a file read
// in pieces.
struct Message {
    std::span<const std::uint8_t> bytes;
    const std::filesystem::path* file = nullptr;
};

constexpr std::size_t file_read_size = std::size_t{256} * 1024;

Status read_file_whole(const std::filesystem::path& file, std::vector<std::uint8_t>& out) {
    std::FILE* in = std::fopen(file.string().c_str(), "rb");
    if (!in) return fail("cannot read " + file.string(), std::error_code(errno, std::generic_category()));
    std::array<std::uint8_t, file_read_size> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        out.insert(out.end(), buffer.data(), buffer.data() + got);
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    std::fclose(in);
    if (failed) return fail("cannot read " + file.string(), std::error_code(error, std::generic_category()));
    return {};
}

Status hash_file(const std::filesystem::path& file, std::span<std::uint8_t, 64> digest) {
    std::FILE* in = std::fopen(file.string().c_str(), "rb");
    if (!in) return fail("cannot read " + file.string(), std::error_code(errno, std::generic_category()));
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    std::vector<std::uint8_t> buffer(file_read_size);
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        crypto_generichash_update(&state, buffer.data(), got);
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    std::fclose(in);
    if (failed) return fail("cannot read " + file.string(), std::error_code(error, std::generic_category()));
    crypto_generichash_final(&state, digest.data(), digest.size());
    return {};
}

Status verify_message(const MinisignPublicKey& key, const MinisignSignature& signature, const Message& message) {
    if (!init_sodium()) return fail("libsodium could not be initialised");
    if (key.key_id != signature.key_id)
        return fail("Incompatible key identifiers: the signature was made with another key");

    int verified = 0;
    if (signature.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        static_assert(crypto_generichash_BYTES_MAX == 64);
        if (message.file) {
            if (auto hashed = hash_file(*message.file, digest); !hashed) return hashed;
        } else {
            crypto_generichash(digest.data(), digest.size(), message.bytes.data(), message.bytes.size(), nullptr, 0);
        }
        verified =
            crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
        // The legacy form signs the bytes themselves, in one piece.
        std::vector<std::uint8_t> whole;
        std::span<const std::uint8_t> bytes = message.bytes;
        if (message.file) {
            if (auto read = read_file_whole(*message.file, whole); !read) return read;
            bytes = whole;
        }
        verified = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.key.data());
    }
    if (verified != 0) return fail("Signature verification failed");

    // The global signature covers the signature and the trusted comment.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0)
        return fail("Signature verification failed: the trusted comment does not match its signature");
    return {};
}

Status verify_release(const Message& message, std::string_view signature_base64, std::string_view pubkey_base64) {
    auto pubkey_text = decode_base64(pubkey_base64);
    if (!pubkey_text)
        return fail(
            "Verify signature error: the public key must be the Base64 contents of the minisign public-key "
            "file (.pub)");
    auto key = MinisignPublicKey::parse(*pubkey_text);
    if (!key) return fail("Verify signature error: " + key.error().message);

    auto signature_text = decode_base64(signature_base64);
    if (!signature_text)
        return fail(
            "The updater signature could not be decoded: the `signature` must be the Base64 contents of the "
            "signature file (.sig)");
    auto signature = MinisignSignature::parse(*signature_text);
    if (!signature) return fail("Verify signature error: " + signature.error().message);

    if (auto ok = verify_message(*key, *signature, message); !ok)
        return fail("Verify signature error: " + ok.error().chain());
    return {};
}

}  // namespace

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data) {
    return verify_message(key, signature, {.bytes = data});
}

Status verify_release_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                                std::string_view pubkey_base64) {
    return verify_release({.bytes = data}, signature_base64, pubkey_base64);
}

Status verify_release_signature_file(const std::filesystem::path& file, std::string_view signature_base64,
                                     std::string_view pubkey_base64) {
    return verify_release({.bytes = {}, .file = &file}, signature_base64, pubkey_base64);
}

}  // namespace tarnwick::desktop::updater
