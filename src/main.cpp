// Tarnwick: start-up order, assembly of the application on the web-view host,
// and the run loop.

#include "app/commands.hpp"
#include "app/menu_handler.hpp"
#include "app/setup.hpp"
#include "app/single_instance.hpp"
#include "core/log.hpp"
#include "desktop/facilities.hpp"
#include "desktop/updater/program_updater.hpp"
#include "embedded_config.hpp"
#include "host/app_builder.hpp"
#include "host/builtins/services.hpp"
#include "host/context.hpp"
#include "host/native.hpp"
#include "platform/file_system.hpp"
#include "server/server.hpp"
#include "server/settings.hpp"
#include "stream_deck/service.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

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

[[noreturn]] void stop(std::string_view message, const Error& error) {
    log::flush();  // the log's records first, in the order they came
    std::cerr << message << ": " << error.display() << std::endl;
    end_process(EXIT_FAILURE);
}

// The set-up step reports no error: each of its failures ("Failed to get main
// window", "Failed to initialize streamdeck: ...") stops the start with its
// own text. It runs inside the host's start, with windows and web processes
// alive, so the process ends without running static destructors.
host::SetupStep stopping_on_failure(host::SetupStep step) {
    return [step = std::move(step)](const host::AppHandle& app) -> Status {
        if (auto status = step(app); !status) {
            log::flush();
            std::cerr << status.error().display() << std::endl;
            end_process(EXIT_FAILURE);
        }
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

}  // namespace

int main() {
    host::native::prepare_process();

    auto settings = server::load_server_settings();
    if (!settings) stop("Failed to load settings", settings.error());

    const auto& embedded = config::embedded_config();
    host::Menu menu = app::application_menu(embedded.development);

    log::install_from_env();

    const host::AppConfig config = configuration();
    auto updater = desktop::updater::make_program_updater(config);
    if (!updater) stop("Failed to set up the updater", updater.error());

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
                                                        })))
        // Once the set-up step has succeeded, the automatic update check starts.
        .after_setup([updater = *updater](const host::AppHandle& app) {
            if (updater) updater->start(app);
        });
    auto on_second_instance = [](const host::AppHandle& app, const platform::Launch& launch) {
        app::on_second_instance(app, launch.args, launch.cwd, std::cout);
    };
    for (auto& facility : desktop::facilities(embedded, on_second_instance)) builder.facility(std::move(facility));
    builder.on_menu_event([](const host::MenuEvent& event) { app::handle_menu_event(event, std::cout); })
        .invoke_handler([](host::Invocation call) { app::dispatch_command(std::move(call), std::cout); })
        .builtins(std::make_shared<host::builtins::Services>(host::native::make_builtins_desktop()));

    auto context = host::make_context(config);
    if (!context) stop("Failed to read the application configuration", context.error());

    auto status = host::native::run(std::move(builder).build(), std::move(*context));
    if (!status) stop("error while running tarnwick application", status.error());
    end_process(*status);
}
