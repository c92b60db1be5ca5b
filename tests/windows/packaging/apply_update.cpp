// The updater's steps after the download, for the installer's wine test:
// reads the release manifest and takes its "windows-x86_64" record, checks
// the update archive's signature against the public key, and hands the
// archive to the updater's Windows installer exactly as the program does
// (passive mode, so the installer inside is opened with "/P /R"). Ends with
// status 0 once the installer has been started, as the program does; the
// download itself is left out (the archive is read from a file).
//
//   apply_update.exe <latest.json> <update archive.zip> <public key file>
// The public key file holds the Base64 text of a minisign public-key file.

#include "core/json.hpp"
#include "desktop/updater/installer.hpp"
#include "desktop/updater/manifest.hpp"
#include "desktop/updater/minisign.hpp"
#include "desktop/updater/settings.hpp"
#include "platform/process.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int failed(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarnwick;
    using namespace tarnwick::desktop::updater;
    if (argc != 4) {
        std::fprintf(stderr, "usage: apply_update <latest.json> <update archive.zip> <public key file>\n");
        return 2;
    }
    const auto manifest_text = read_file(argv[1]);
    const auto pubkey = read_file(argv[3]);
    if (!manifest_text || !pubkey) return failed("cannot read the files given");

    boost::system::error_code ec;
    const json::value document = json::parse(*manifest_text, ec);
    if (ec) return failed("latest.json is not JSON: " + ec.message());
    auto manifest = read_manifest(document);
    if (!manifest) return failed(manifest.error().chain());
    auto release = manifest->release_for("windows-x86_64");
    if (!release) return failed(release.error().chain());

    auto invocation = platform::current_invocation();
    if (!invocation) return failed("cannot read this program's invocation: " + invocation.error().code.message());
    UpdaterSettings settings;
    settings.product_name = "Tarnwick";
    settings.windows_install_mode = "passive";
    auto installer = make_installer(settings, std::move(*invocation));
    // As the download does: the archive goes into the staging folder, and
    // is verified there.
    auto staging = installer->stage();
    if (!staging) return failed(staging.error().chain());
    std::error_code copied;
    std::filesystem::copy_file(argv[2], staging->archive, copied);
    if (copied) return failed("cannot copy the archive: " + copied.message());
    if (auto verified = verify_release_signature_file(staging->archive, release->signature, *pubkey); !verified)
        return failed(verified.error().chain());
    auto outcome = installer->install(*staging, *release);
    if (!outcome) return failed(outcome.error().chain());
    if (*outcome != InstallOutcome::installer_started) return failed("the archive holds no installer");
    return 0;
}
