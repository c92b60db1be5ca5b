#pragma once

// Keys and signatures made at test time with the minisign tool, and their
// Base64 texts as the manifest and the settings carry them.

#include "e2e/harness.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick::testing {

inline std::string base64(std::string_view bytes) {
    if (sodium_init() < 0) return {};
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

struct SigningKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    [[nodiscard]] std::string public_base64() const { return base64(read_file(public_file)); }
};

// A key pair without a password, in dir.
inline SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name) {
    SigningKey key{dir / (name + ".pub"), dir / (name + ".key")};
    auto made =
        e2e::run_capture({"minisign", "-G", "-W", "-p", key.public_file.string(), "-s", key.secret_file.string()}, {});
    if (!made) ADD_FAILURE() << "minisign -G failed";
    return key;
}

// Signs file (prehashed unless legacy) and returns the signature file's
// text.
inline std::string sign_file(const SigningKey& key, const std::filesystem::path& file, bool legacy = false) {
    const auto sig = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S",          "-s", key.secret_file.string(), "-x", sig,
                                     "-m",       file.string(), "-t", "tarnwick test release"};
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    if (!e2e::run_capture(argv, {})) ADD_FAILURE() << "minisign -S failed";
    return read_file(sig);
}

}  // namespace tarnwick::testing
