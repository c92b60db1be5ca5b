#pragma once

// The application context: the configuration with its parsed parts. Built
// once at start-up; a failure here ends the program before any window exists.

#include "core/error.hpp"
#include "core/semver.hpp"
#include "host/config.hpp"
#include "host/link_pattern.hpp"

#include <boost/url/url.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarnwick::host {

struct Context {
    AppConfig config;
    Version version;
    boost::urls::url release_url;
    boost::urls::url dev_url;
    std::vector<boost::urls::url> update_endpoints;
    LinkPattern link_pattern;
    // The log file, when one is written: the notice of a page that keeps
    // stopping says where it is.
    std::optional<std::filesystem::path> log_file{};
    // How long the page's load may make no progress before the error page.
    std::chrono::seconds page_stall_limit{30};

    // The URL the window opens.
    [[nodiscard]] const boost::urls::url& page_url() const { return config.development ? dev_url : release_url; }
};

[[nodiscard]] Result<Context> make_context(const AppConfig& config);

}  // namespace tarnwick::host
