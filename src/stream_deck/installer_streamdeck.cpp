/*
 * Wraps the application's resource lookup and the info log as callbacks, then returns the
 * installer's status unchanged.
 */
#include "core/log.hpp"
#include "platform/file_system.hpp"
#include "stream_deck/installer.hpp"
#include "stream_deck/streamdeck.hpp"

namespace tarnwick::stream_deck {

Status StreamDeck::initialize_plugin(const host::AppHandle& app, const platform::FileSystem& fs) const {
    // The first callback holds app by reference, so env must not outlive this call.
    const InstallerEnv env{
        .resource_dir = [&app] { return app.resource_dir(); },
        .info = [](std::string_view line) { log::info(log_target, "{}", line); },
    };
    return install_plugin(fs, env);
}

}  // namespace tarnwick::stream_deck
