#include "core/log_file.hpp"

#include <spdlog/sinks/rotating_file_sink.h>

#include <system_error>

namespace tarnwick::log {

Result<std::shared_ptr<spdlog::sinks::sink>> make_log_file_sink(const LogFile& file) {
    // The folder is in the user's own local application data, which only
    // that user (and the administrators) may open.
    // spdlog takes a narrow file name, which Windows reads in the ANSI code
    // page: a folder name outside it fails here, and the program then logs
    // to standard error alone.
    try {
        std::error_code ec;
        std::filesystem::create_directories(file.folder, ec);
        if (ec) return fail("Failed to create the log folder " + file.folder.string(), ec);
        return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.path().string(), file.file_limit, file.kept);
    } catch (const std::exception& e) {
        return fail("Failed to open the log file", std::string(e.what()));
    }
}

}  // namespace tarnwick::log
