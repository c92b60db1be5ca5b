// Signature verification with the Windows build of libsodium, against keys
// and signatures the minisign tool made at build time
// (tests/windows/CMakeLists.txt): the update archive of the installer test,
// signed prehashed and legacy with one key, and with another key.

#include "desktop/updater/minisign.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarnwick::desktop::updater {
namespace {

// The path is relative, so the tests must run from the folder that holds minisign. A file that
// cannot be opened gives an empty string, not an error. Binary mode keeps line endings and archive
// bytes as they are.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path("minisign") / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string base64(std::string_view bytes) {
    // A repeated call returns 1, which is fine; only a negative result is a failure.
    if (sodium_init() < 0) return {};
    // The macro's length counts the terminator: 3 bytes need 5 characters here, and the resize
    // below leaves 4.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the closing zero
    return out;
}

// Signature and key are passed as the Base64 of the whole minisign file, comment lines included.
Status verify(const std::string& data, const std::string& signature_file, const std::string& key_file) {
    return verify_release_signature(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                                    base64(read_fixture(signature_file)), base64(read_fixture(key_file)));
}

TEST(WindowsMinisign, VerifiesWhatTheToolSignedAndRefusesTheRest) {
    const std::string archive = read_fixture("update.zip");
    // Stops on a missing or truncated archive before the index below is used.
    ASSERT_GT(archive.size(), 100u);
    std::string flipped = archive;
    // One changed bit keeps the length equal, so only the content can make verification fail.
    flipped[archive.size() / 2] ^= 0x01;

    struct Case {
        const char* name;
        // A reference, so both strings must outlive the table.
        const std::string& data;
        const char* signature;
        const char* key;
        const char* error;  // nullptr: verifies
    } cases[] = {
        {"prehashed", archive, "prehashed.minisig", "release.pub", nullptr},
        {"legacy", archive, "legacy.minisig", "release.pub", nullptr},
        {"other key", archive, "other.minisig", "release.pub",
         "Verify signature error: Incompatible key identifiers: the signature was made with another key"},
        {"flipped byte", flipped, "prehashed.minisig", "release.pub",
         "Verify signature error: Signature verification failed"},
        {"flipped byte, legacy", flipped, "legacy.minisig", "release.pub",
         "Verify signature error: Signature verification failed"},
    };
    for (const auto& c : cases) {
        const auto outcome = verify(c.data, c.signature, c.key);
        if (!c.error) {
            EXPECT_TRUE(outcome) << c.name << ": " << outcome.error().message;
            continue;
        }
        // ASSERT rather than EXPECT, because the next line reads an error that exists only on
        // failure.
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error().message, c.error) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick::desktop::updater
