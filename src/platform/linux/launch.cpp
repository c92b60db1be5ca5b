/*
 * Captures the working directory and argument list this process was started with. It reports no
 * errors: what cannot be read stays empty.
 */
#include "platform/launch.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarnwick::platform {

Launch current_launch() {
    Launch launch;
    std::error_code ec;
    launch.cwd = std::filesystem::current_path(ec).string();
    // The arguments as the kernel keeps them: each ends with a zero byte.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            launch.args.push_back(all.substr(start));
            break;
        }
        // Empty arguments are kept: "a\0\0b\0" yields "a", "" and "b". The first element is the
        // program as it was named.
        launch.args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return launch;
}

}  // namespace tarnwick::platform
