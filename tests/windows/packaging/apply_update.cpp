// The updater's install step on its own, for the installer's wine test:
// hands an update archive to the updater's Windows installer exactly as the
// program does after a verified download (passive mode, so the installer
// inside is opened with "/P /R"), and ends with status 0 once the installer
// has been started, as the program does.
//
//   apply_update.exe <update archive.zip>

#include "desktop/updater/installer.hpp"
#include "desktop/updater/settings.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    using namespace tarnwick::desktop::updater;
    if (argc != 2) {
        std::fprintf(stderr, "usage: apply_update <update archive.zip>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::vector<std::uint8_t> archive{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    auto invocation = current_invocation();
    if (!invocation) {
        std::fprintf(stderr, "%s\n", invocation.error().chain().c_str());
        return 1;
    }
    UpdaterSettings settings;
    settings.product_name = "Tarnwick";
    settings.windows_install_mode = "passive";
    auto outcome = make_installer(settings, std::move(*invocation))->install(archive, {});
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().chain().c_str());
        return 1;
    }
    if (*outcome != InstallOutcome::installer_started) {
        std::fprintf(stderr, "the archive holds no installer\n");
        return 1;
    }
    return 0;
}
