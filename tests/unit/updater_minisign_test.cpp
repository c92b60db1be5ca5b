/*
 * Checks release signature verification with keys and signatures made while the suite runs. The
 * suite setup signs one archive twice with a release key, in prehashed and in legacy form, and
 * signs an identical copy with a second key; the tests share these strings and leave them
 * unchanged. Refused inputs come from editing the signature text or a copy of the data, then
 * passing the result through the fixture's helper, which adds the outer Base64 layer. The last
 * test uses none of this and parses a fixed public key.
 */
#include "desktop/updater/minisign.hpp"

#include "support/minisign_tool.hpp"

#include <gtest/gtest.h>

namespace tarnwick::desktop::updater {
namespace {

using testing::base64;
using testing::read_file;

// The span borrows the string's storage, so the string must outlive the span's use; nothing is
// copied.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One archive, two keys, and signatures made by the minisign tool.
class Minisign : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the keys and signatures are made a single
    // time and kept in static members.
    static void SetUpTestSuite() {
        s_dir = new e2e::TempDir;
        const auto& dir = s_dir->path();
        s_release = testing::make_signing_key(dir, "release");
        s_other = testing::make_signing_key(dir, "other");
        s_data = std::string(100'000, 'x') + "archive bytes";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before sign_file() reads it.
        std::ofstream(dir / "archive.zip", std::ios::binary) << s_data;
        s_prehashed = testing::sign_file(s_release, dir / "archive.zip");
        s_legacy = testing::sign_file(s_release, dir / "archive.zip", true);
        // The copy holds the same bytes, so the signature made over it differs from the release
        // one by its key and not by the data signed.
        std::filesystem::copy_file(dir / "archive.zip", dir / "again.zip");
        s_by_other = testing::sign_file(s_other, dir / "again.zip");
    }
    static void TearDownTestSuite() { delete s_dir; }

    // Adds the Base64 layer around the whole signature file that verify_release_signature()
    // expects; the file's own signature line is Base64 inside that. The default key is read at
    // each call, after the suite setup has filled it.
    static Status verify(const std::string& data, const std::string& signature_text,
                         const testing::SigningKey& key = s_release) {
        return verify_release_signature(bytes_of(data), base64(signature_text), key.public_base64());
    }

    static inline e2e::TempDir* s_dir = nullptr;
    static inline testing::SigningKey s_release, s_other;
    static inline std::string s_data, s_prehashed, s_legacy, s_by_other;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
    auto prehashed = MinisignSignature::parse(s_prehashed);
    ASSERT_TRUE(prehashed);
    EXPECT_TRUE(prehashed->prehashed);
    EXPECT_EQ(prehashed->trusted_comment, "tarnwick test release");
    EXPECT_FALSE(MinisignSignature::parse(s_legacy)->prehashed);

    // The streamed part is evaluated only if the expectation fails, so error() is not called on a
    // success.
    EXPECT_TRUE(verify(s_data, s_prehashed)) << verify(s_data, s_prehashed).error().message;
    EXPECT_TRUE(verify(s_data, s_legacy));
}

// Replaces line `index` of a signature file.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::stringstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Counts from 0, so 1 is the signature line and 2 the trusted comment; at() throws if the file
    // has fewer lines.
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The signature line with its key id taken from another key's signature.
std::string with_key_id_of(const std::string& file, const std::string& other) {
    auto line_of = [](const std::string& f) {
        std::stringstream in(f);
        std::string l;
        std::getline(in, l);
        // The second read overwrites the first, leaving the signature line instead of the
        // untrusted comment above it.
        std::getline(in, l);
        return *decode_base64(l);
    };
    std::string mine = line_of(file);
    const std::string theirs = line_of(other);
    // A decoded signature line starts with a 2-byte algorithm mark, then the 8-byte key id. Bytes
    // 2 to 9 are swapped and the signature after them stays as it was.
    std::copy_n(theirs.begin() + 2, 8, mine.begin() + 2);
    return with_line(file, 1, base64(mine));
}

TEST_F(Minisign, RefusesWhatDoesNotVerify) {
    std::string flipped = s_data;
    // Turns one 'x' (0x78) into 'y' (0x79) and keeps the length, so only the content differs.
    flipped[500] ^= 0x01;
    // The two key id cases separate the checks: a foreign signature carrying the release id passes
    // the id comparison and fails on the signature itself, while a good signature carrying a
    // foreign id already fails on the id.
    struct Case {
        const char* name;
        Status outcome;
        const char* error;
    } cases[] = {
        {"other key", verify(s_data, s_by_other),
         "Verify signature error: Incompatible key identifiers: the signature was made with another key"},
        {"other key, same id", verify(s_data, with_key_id_of(s_by_other, s_prehashed)),
         "Verify signature error: Signature verification failed"},
        {"flipped byte", verify(flipped, s_prehashed), "Verify signature error: Signature verification failed"},
        {"flipped byte, legacy", verify(flipped, s_legacy), "Verify signature error: Signature verification failed"},
        {"wrong key id", verify(s_data, with_key_id_of(s_prehashed, s_by_other)),
         "Verify signature error: Incompatible key identifiers: the signature was made with another key"},
        {"altered trusted comment", verify(s_data, with_line(s_prehashed, 2, "trusted comment: version 9.9.9")),
         "Verify signature error: Signature verification failed: the trusted comment does not match its signature"},
        {"not a signature file", verify(s_data, "hello"),
         "Verify signature error: Invalid encoding in minisign data: a signature file has four lines, the first and "
         "third of them comments"},
        {"bad Base64 line", verify(s_data, with_line(s_prehashed, 1, "!!!")),
         "Verify signature error: Invalid encoding in minisign data: the signature is not Base64"},
    };
    for (const auto& c : cases) {
        // Stops at an unexpected success, because the next line reads error(), which exists only
        // on a failure.
        ASSERT_FALSE(c.outcome) << c.name;
        EXPECT_EQ(c.outcome.error().message, c.error) << c.name;
    }
}

TEST_F(Minisign, NamesTheSignatureWhenItIsNotBase64) {
    // Calls the function directly since verify() would wrap the text in valid Base64 and the outer
    // layer would then decode.
    auto outcome = verify_release_signature(bytes_of(s_data), "not base64 at all!", s_release.public_base64());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "The updater signature could not be decoded: the `signature` must be the Base64 contents of the "
              "signature file (.sig)");
    // The signature is a good one here, so the error can only come from the key text.
    auto bad_key = verify_release_signature(bytes_of(s_data), base64(s_prehashed), "%%%");
    ASSERT_FALSE(bad_key);
    EXPECT_TRUE(bad_key.error().message.starts_with("Verify signature error: the public key must be the Base64"));
}

TEST_F(Minisign, ReadsTheBuiltInKey) {
    // config/CMakeLists.txt's default release key.
    auto text = decode_base64(
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjUzQUE4OTZFMDVBNDU5OApSV1NZUlZyZ2xxZzY5Yld0TjhVWC9FeXQzbW"
        "45"
        "S3ZaaEpDQWk3VmVseFltekZOSlBOdE1JM2d1bwo=");
    ASSERT_TRUE(text);
    auto key = MinisignPublicKey::parse(*text);
    ASSERT_TRUE(key) << key.error().message;
    // The file's comment names the id with its bytes in reverse order.
    const KeyId expected = {0x98, 0x45, 0x5A, 0xE0, 0x96, 0xA8, 0x3A, 0xF5};
    // Read backwards, these bytes give F53AA896E05A4598, the form in the key file's comment; the
    // parsed id keeps the stored order.
    EXPECT_EQ(key->key_id, expected);
}

}  // namespace
}  // namespace tarnwick::desktop::updater
