// The real local endpoint on 127.0.0.1 with a free port, the headless host
// as the page, for load tests (bench/http.sh). Prints the port on one line,
// then serves until SIGINT or SIGTERM. Logging is set up from the
// environment as the program does it, so each key press costs its log line.

#include "core/log.hpp"
#include "host/context.hpp"
#include "host/headless/headless_app.hpp"
#include "server/server.hpp"

#include <csignal>
#include <cstdio>
#include <ctime>

using namespace tarnwick;

namespace {

host::AppConfig bench_config() {
    host::AppConfig config;
    config.package = {
        .product_name = "Tarnwick", .version = "0.0.0", .identifier = "bench", .authors = "", .description = ""};
    config.window.label = "main";
    config.release_url = "https://app.tarnwick.example/";
    config.dev_url = "http://localhost:1420/";
    config.link_pattern = "^$";
    return config;
}

}  // namespace

int main() {
    // Signals are taken by sigtimedwait below; block them before any thread
    // starts so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    log::install_from_env();
    auto ctx = host::make_context(bench_config());
    if (!ctx) {
        std::fprintf(stderr, "context: %s\n", ctx.error().chain().c_str());
        return 1;
    }
    auto app = host::headless::HeadlessApp::with_window(std::move(*ctx));
    auto server = server::start_server(app->handle(), {"127.0.0.1", 0});
    if (!server) {
        std::fprintf(stderr, "Failed to initialize server: %s\n", server.error().display().c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>((*server)->port()));
    std::fflush(stdout);

    // The headless host keeps every event it delivers; drop them now and
    // then so that a long run does not measure a growing list.
    const timespec tick{0, 100'000'000};
    while (sigtimedwait(&signals, nullptr, &tick) < 0) app->clear_events();
    (*server)->stop();
    return 0;
}
