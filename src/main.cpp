// Tarnwick: start-up order, assembly of the application on the web-view host,
// and the run loop.

#include "app/commands.hpp"
#include "app/menu_handler.hpp"
#include "app/setup.hpp"
#include "app/single_instance.hpp"
#include "core/escape.hpp"
#include "core/log.hpp"
#include "desktop/facilities.hpp"
#include "desktop/updater/log_target.hpp"
#include "desktop/updater/program_updater.hpp"
#include "embedded_config.hpp"
#include "host/app_builder.hpp"
#include "host/builtins/services.hpp"
#include "host/context.hpp"
#include "host/native.hpp"
#include "platform/file_system.hpp"
#include "platform/user_dirs.hpp"
#include "server/server.hpp"
#include "server/settings.hpp"
#include "stream_deck/service.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

namespace {

using namespace tarnwick;

// Every end of the process goes through here: what was written is flushed,
// then the process ends without running static destructors. The server's
// threads are never stopped, and requests still in flight would otherwise
// meet objects destroyed under them (the log's sink, the login pages).
[[noreturn]] void end_process(int status) {
    log::flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

// A start that stops: its text on the standard error stream and, for a
// program started without a terminal, in a message box that also says where
// the log file is.
[[noreturn]] void stop_start(const std::string& text, const std::optional<std::filesystem::path>& log_file) {
    log::flush();                                     // the log's records first, in the order they came
    std::cerr << escape_controls(text) << std::endl;  // error texts may carry paths and names from outside
    std::string told = text;
    if (log_file) told += "\n\nThe log is in " + log_file->string();
    host::native::tell_start_failure(std::string(config::embedded_config().package.product_name), told);
    end_process(EXIT_FAILURE);
}

[[noreturn]] void stop(std::string_view message, const Error& error,
                       const std::optional<std::filesystem::path>& log_file = std::nullopt) {
    stop_start(std::string(message) + ": " + error.display(), log_file);
}

// The set-up step reports no error: each of its failures ("Failed to get main
// window", "Failed to initialize streamdeck: ...") stops the start with its
// own text. It runs inside the host's start, with windows and web processes
// alive, so the process ends without running static destructors.
host::SetupStep stopping_on_failure(host::SetupStep step, std::optional<std::filesystem::path> log_file) {
    return [step = std::move(step), log_file = std::move(log_file)](const host::AppHandle& app) -> Status {
        if (auto status = step(app); !status) stop_start(status.error().display(), log_file);
        return {};
    };
}

// Development builds may be pointed at another development server, as the
// end-to-end tests do; release builds always show the hosted page.
host::AppConfig configuration() {
    host::AppConfig config = config::embedded_config();
    if (config.development) {
        if (const char* url = std::getenv("TARNWICK_DEV_URL"); url && *url) config.dev_url = url;
    }
    return config;
}

// How long the page's load may go without progress before the error page
// shows: 30 s; development builds take TARNWICK_PAGE_STALL_SECONDS, as the
// end-to-end tests do.
std::chrono::seconds page_stall_limit(const host::AppConfig& config) {
    constexpr std::chrono::seconds standard{30};
    if (!config.development) return standard;
    const char* text = std::getenv("TARNWICK_PAGE_STALL_SECONDS");
    if (text == nullptr || *text == '\0') return standard;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds <= 0 || seconds > 3600) return standard;
    return std::chrono::seconds(seconds);
}

// The log file in the user's log folder: <base>/<identifier>/logs. Without
// a base folder (no home) the program logs to standard error alone.
std::optional<log::LogFile> log_file_of(const host::AppConfig& config) {
    auto base = platform::log_base_dir();
    if (!base) return std::nullopt;
    return log::LogFile{.folder = *base / std::string(config.package.identifier) / "logs"};
}

}  // namespace

int main() {
    host::native::prepare_process();

    auto settings = server::load_server_settings();
    if (!settings) stop("Failed to load settings", settings.error());

    const auto& embedded = config::embedded_config();
    host::Menu menu = app::application_menu(embedded.development);

    const auto log_file = log::install_from_env(log_file_of(embedded));

    const host::AppConfig config = configuration();
    // A program that cannot update itself still runs: the updater stays off
    // for this run.
    auto updater = desktop::updater::make_program_updater(config);
    if (!updater) {
        log::error(desktop::updater::log_target, "Failed to set up the updater: {}; updates are off for this run",
                   updater.error().chain());
        updater = std::shared_ptr<desktop::updater::Updater>();
    }

    std::shared_ptr<const platform::FileSystem> file_system = platform::native_file_system();
    host::AppBuilder builder;
    builder.menu(std::move(menu))
        .setup(stopping_on_failure(app::make_setup_step(std::move(*settings),
                                                        {
                                                            .install_plugin =
                                                                [file_system](const host::AppHandle& app) {
                                                                    return stream_deck::StreamDeck{}.initialize_plugin(
                                                                        app, *file_system);
                                                                },
                                                            .server_thread_body = server::run_server_thread,
                                                        }),
                                   log_file))
        // Once the set-up step has succeeded, the automatic update check starts.
        .after_setup([updater = *updater](const host::AppHandle& app) {
            if (updater) updater->start(app);
        });
    auto on_second_instance = [](const host::AppHandle& app, const platform::Launch& launch) {
        app::on_second_instance(app, launch.args, launch.cwd, std::cout);
    };
    for (auto& facility : desktop::facilities(embedded, on_second_instance)) builder.facility(std::move(facility));
    builder.on_menu_event([](const host::MenuEvent& event) { app::handle_menu_event(event, std::cout); })
        .invoke_handler([](const host::Invocation& call) { app::dispatch_command(call, std::cout); })
        .builtins(std::make_shared<host::builtins::Services>(host::native::make_builtins_desktop()));

    auto context = host::make_context(config);
    if (!context) stop("Failed to read the application configuration", context.error(), log_file);
    context->log_file = log_file;
    context->page_stall_limit = page_stall_limit(context->config);

    auto status = host::native::run(std::move(builder).build(), std::move(*context));
    if (!status) stop("error while running tarnwick application", status.error(), log_file);
    end_process(*status);
}
