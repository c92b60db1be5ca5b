#pragma once

// Where the update archive for this platform lies, and its signature: the
// part of the release manifest that the download and the install use.

#include <string>

namespace tarnwick::desktop::updater {

struct PlatformRelease {
    std::string url;
    std::string signature;  // Base64 of a minisign signature file
    bool with_elevated_task = false;
};

}  // namespace tarnwick::desktop::updater
