#pragma once

// Minisign public keys and signatures, and the verification of a file
// against them with libsodium. Both "Ed" signatures (Ed25519 over the file)
// and prehashed "ED" signatures (Ed25519 over the file's BLAKE2b-512 hash,
// what current minisign writes by default) are accepted. The global signature
// over the signature and the trusted comment is checked as well, so the
// trusted comment cannot be altered.
//
// Texts are the files' contents: an untrusted comment line, a Base64 line,
// and for signatures a trusted comment line and a second Base64 line.

#include "core/error.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::desktop::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};

    [[nodiscard]] static Result<MinisignPublicKey> parse(std::string_view file_text);
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signed message is BLAKE2b-512 of the file
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};

    [[nodiscard]] static Result<MinisignSignature> parse(std::string_view file_text);
};

// Verifies data against the signature with the key; the error says why not.
[[nodiscard]] Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                     std::span<const std::uint8_t> data);

// Decodes standard Base64 (with padding, surrounding white space ignored).
[[nodiscard]] Result<std::string> decode_base64(std::string_view text);

// The updater's whole check: both texts are Base64 of the minisign files, as
// the manifest and the build settings carry them. Errors:
// "Verify signature error: ..." for anything about the files or the
// signature, and a text naming the signature when it is not Base64.
[[nodiscard]] Status verify_release_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                                              std::string_view pubkey_base64);

// The same check over a file. A prehashed signature needs only the file's
// hash, so the file is read in pieces and never held whole; a legacy one
// signs the bytes themselves, and that file is read into memory (the
// download's bound limits it). A file that cannot be read is a
// "Verify signature error: ..." with the system's text.
[[nodiscard]] Status verify_release_signature_file(const std::filesystem::path& file, std::string_view signature_base64,
                                                   std::string_view pubkey_base64);

}  // namespace tarnwick::desktop::updater
