/*
 * Reads update manifests from JSON text and checks the parsed members, the exact wording of the
 * errors and the choice of a platform's release. Reading has two stages: read_manifest checks the
 * top level, and release_for checks one platform's record when it is asked for. A manifest comes
 * in two forms, with the download at the top level or with one record per platform under
 * "platforms", and the tests cover both. The date check is also tested on its own at the end.
 */
#include "desktop/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace tarnwick::desktop::updater {
namespace {

// One row of the table below. The name becomes part of the generated test's name, so it has to be
// unique and made of letters, digits and underscores.
struct ManifestCase {
    const char* name;
    const char* json;
    const char* error;  // nullptr: reads
};

class ManifestErrors : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestErrors, GiveTheExactText) {
    const auto& c = GetParam();
    // Each row must be valid JSON, because the parse comes first and this test is about faults in
    // the manifest, not in the syntax.
    auto read = read_manifest(json::parse(c.json));
    if (!c.error) {
        EXPECT_TRUE(read) << read.error().message;
        return;
    }
    // Has to be fatal: reading error() from a result that holds a value is undefined.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.error);
}

// "name" stands in when "version" is absent. A null counts as an absent member, so a null
// signature gives "was not set", while a value of the wrong type gives a type error. Having
// "platforms" lifts the need for a top-level url and signature, even when it is empty. The date
// 2024-02-30 has the right shape and fails only on the calendar. The wording is compared as it
// stands, "a array" included.
INSTANTIATE_TEST_SUITE_P(
    Manifest, ManifestErrors,
    ::testing::Values(
        ManifestCase{"dynamic", R"({"version":"2.3.0","url":"https://r.example/a.zip","signature":"c2ln"})", nullptr},
        ManifestCase{"name_instead_of_version", R"({"name":"v2.3.0","url":"https://r.example/a","signature":"s"})",
                     nullptr},
        ManifestCase{"nulls_are_absent",
                     R"({"version":"2.3.0","notes":null,"pub_date":null,"url":"https://r.example/a","signature":"s"})",
                     nullptr},
        ManifestCase{"static_without_top_level", R"({"version":"2.3.0","platforms":{}})", nullptr},
        ManifestCase{"no_version", R"({"url":"https://r.example/a","signature":"s"})", "missing field `version`"},
        ManifestCase{"bad_version", R"({"version":"2.3","url":"https://r.example/a","signature":"s"})",
                     "Unable to extract the new version: unexpected version format `2.3`, expected major.minor.patch"},
        ManifestCase{"version_number", R"({"version":2,"url":"https://r.example/a","signature":"s"})",
                     "the updater response field `version` type is invalid, expected string but found number"},
        ManifestCase{"name_array", R"({"name":[],"url":"https://r.example/a","signature":"s"})",
                     "the updater response field `name` type is invalid, expected string but found array"},
        ManifestCase{"notes_boolean", R"({"version":"2.3.0","notes":true,"url":"https://r.example/a","signature":"s"})",
                     "the updater response field `notes` type is invalid, expected string but found boolean"},
        ManifestCase{"pub_date_object",
                     R"({"version":"2.3.0","pub_date":{},"url":"https://r.example/a","signature":"s"})",
                     "the updater response field `pub_date` type is invalid, expected string but found object"},
        ManifestCase{
            "pub_date_unparsable",
            R"({"version":"2.3.0","pub_date":"2024-02-30T10:00:00Z","url":"https://r.example/a","signature":"s"})",
            "invalid value for `pub_date`: the day is out of range"},
        ManifestCase{"platforms_array", R"({"version":"2.3.0","platforms":[]})",
                     "the updater response field `platforms` type is invalid, expected object but found array"},
        ManifestCase{"no_url", R"({"version":"2.3.0","signature":"s"})",
                     "the `url` field was not set on the updater response"},
        ManifestCase{"no_signature", R"({"version":"2.3.0","url":"https://r.example/a"})",
                     "the `signature` field was not set on the updater response"},
        ManifestCase{"signature_null_means_absent",
                     R"({"version":"2.3.0","url":"https://r.example/a","signature":null})",
                     "the `signature` field was not set on the updater response"},
        ManifestCase{
            "elevated_task_string",
            R"({"version":"2.3.0","url":"https://r.example/a","signature":"s","with_elevated_task":"yes"})",
            "the updater response field `with_elevated_task` type is invalid, expected boolean but found string"},
        ManifestCase{"not_an_object", R"([1])", "the updater response is not a JSON object but a array"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Manifest, ReadsEveryMember) {
    // Covers what the table does not: a version with more than one leading v, escaped quotes, an
    // unknown member "extra" that is passed over, and two platforms that differ in the optional
    // flag.
    auto read = read_manifest(json::parse(R"({"version":"vv2.3.0-rc.1","notes":"It's \"new\"",
        "pub_date":"2024-05-01T12:30:00.5+02:00","extra":1,
        "platforms":{"linux-x86_64":{"url":"https://r.example/l.zip","signature":"c2ln"},
                     "windows-x86_64":{"url":"https://r.example/w.zip","signature":"d2lu","with_elevated_task":true}}})"));
    ASSERT_TRUE(read) << read.error().message;
    // Both leading v characters are dropped, while the pre-release part is kept.
    EXPECT_EQ(read->version.to_string(), "2.3.0-rc.1");
    EXPECT_EQ(read->notes, "It's \"new\"");
    // The date is checked but kept as text: the fraction and the offset come back as written, not
    // converted to UTC.
    EXPECT_EQ(read->pub_date, "2024-05-01T12:30:00.5+02:00");
    auto windows = read->release_for("windows-x86_64");
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->url, "https://r.example/w.zip");
    EXPECT_TRUE(windows->with_elevated_task);
    // The linux record leaves the flag out, which reads as false.
    EXPECT_FALSE(read->release_for("linux-x86_64")->with_elevated_task);
}

TEST(Manifest, StaticFormIgnoresTopLevelMembersAndNamesAMissingPlatform) {
    auto read = read_manifest(json::parse(R"({"version":"2.3.0","url":"https://r.example/a","signature":"s",
        "platforms":{"windows-x86_64":{"url":"https://r.example/w","signature":"s"}}})"));
    ASSERT_TRUE(read);
    // The top-level url and signature are complete, yet they are no fallback: once "platforms" is
    // there, only its records count.
    auto linux_release = read->release_for("linux-x86_64");
    ASSERT_FALSE(linux_release);
    EXPECT_EQ(linux_release.error().message,
              "the platform `linux-x86_64` was not found on the response `platforms` object");
}

// Each platform's record is read only when that platform asks for it: a
// fault in another platform's record does not fail this one's update.
TEST(Manifest, APlatformRecordIsReadOnlyForItsOwnPlatform) {
    // One good record among four broken ones: a url that is a number, a record that is a string, a
    // url that does not parse, and a record without a url. Reading the manifest as a whole must
    // still succeed.
    auto read = read_manifest(json::parse(R"({"version":"2.3.0","platforms":{
        "linux-x86_64":{"url":"https://r.example/l.zip","signature":"c2ln"},
        "windows-x86_64":{"url":1,"signature":"s"}, "darwin-aarch64":"x", "linux-aarch64":{"url":"not a url","signature":"s"},
        "linux-armv7":{"signature":"s"}}})"));
    ASSERT_TRUE(read) << read.error().message;
    auto linux_release = read->release_for("linux-x86_64");
    ASSERT_TRUE(linux_release) << linux_release.error().message;
    EXPECT_EQ(linux_release->url, "https://r.example/l.zip");
    // The same faults surface once their own platform is asked for. A missing url is worded
    // differently here than at the top level, because this text names the platform.
    const std::pair<const char*, const char*> faults[] = {
        {"windows-x86_64", "the updater response field `url` type is invalid, expected string but found number"},
        {"darwin-aarch64",
         "the updater response field `darwin-aarch64` type is invalid, expected object but found string"},
        {"linux-aarch64", "invalid value for `url` of platform `linux-aarch64`: mismatch"},
        {"linux-armv7", "missing field `url` for platform `linux-armv7`"},
    };
    for (const auto& [platform, text] : faults) {
        auto release = read->release_for(platform);
        ASSERT_FALSE(release) << platform;
        EXPECT_EQ(release.error().message, text) << platform;
    }
}

TEST(Manifest, Rfc3339Dates) {
    // The accepted edge cases are a leap second, lower-case t and z, a fraction and a negative
    // offset. 29 February is valid in 2024, which is divisible by 4, and in 2000, which is
    // divisible by 400.
    for (const char* good : {"2024-05-01T12:00:00Z", "2024-02-29T23:59:60z", "2024-05-01t00:00:00.123456-11:30",
                             "2000-02-29T00:00:00+00:00"})
        EXPECT_TRUE(check_rfc3339(good)) << good;
    // 1900 is divisible by 100 but not by 400, so it has no 29 February. The other rows lack a
    // time or an offset, use a space for the T, go past month 12 or hour 23, have a point without
    // digits, an offset without its colon, or text after the end.
    for (const char* bad : {"", "2024-05-01", "2024-05-01 12:00:00Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
                            "2024-05-01T24:00:00Z", "2024-05-01T12:00:00", "2024-05-01T12:00:00.Z",
                            "2024-05-01T12:00:00+0200", "2024-05-01T12:00:00Zjunk", "1900-02-29T00:00:00Z"})
        EXPECT_FALSE(check_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace tarnwick::desktop::updater
