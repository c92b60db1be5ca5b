// GET /login takes its query from whatever a browser, or any page that can
// make one navigate, puts after "/login?". The input is that query. The
// route must answer the success page with exactly one "auth:login" event
// carrying the token read from the query (valid UTF-8), or the error page
// with no event.
//
// The application, its window and the handlers' data are made once, before
// the first run: starting an application per run would cost a thousand
// times the route itself. The route's failure lines go to the standard
// error stream: run with -close_fd_mask=2 to keep them out of the output.

#include "server/handlers/login.hpp"

#include "core/utf8.hpp"
#include "embedded_config.hpp"
#include "host/context.hpp"
#include "host/headless/headless_app.hpp"
#include "server/log_limits.hpp"
#include "server/routes.hpp"
#include "server/shared_app_handle.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using tarnwick::fuzz::check;
namespace server = tarnwick::server;
namespace http = server::http;

struct Page {
    std::unique_ptr<tarnwick::host::headless::HeadlessApp> app;
    server::AppData data;
};

Page& page() {
    // Never destroyed: the application's own thread may still run when the
    // fuzzer exits, and nothing needs to be released then.
    static Page* const made = [] {
        auto ctx = tarnwick::host::make_context(tarnwick::config::embedded_config());
        check(ctx.has_value(), "the application's context", ctx ? "" : ctx.error().message);
        auto* p = new Page;
        p->app = tarnwick::host::headless::HeadlessApp::with_window(std::move(*ctx));
        p->data =
            server::make_app_data(server::SharedAppHandle(p->app->handle()), std::make_shared<server::LogLimits>());
        return p;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)page();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    Page& p = page();
    p.app->clear_events();

    server::Request request{http::verb::get, "/login?" + std::string(query), 11};
    const server::Response response = server::handlers::handle(request, p.data);
    const auto read = server::handlers::read_login_query(query);
    const auto events = p.app->events();
    if (!read) {
        check(response.result() == http::status::bad_request, "an unreadable query is a 400");
        check(response.body() == server::handlers::login_error_page(), "a 400 shows the error page");
        check(events.empty(), "an unreadable query sends no event");
        return 0;
    }
    check(tarnwick::is_valid_utf8(read->token), "the token is UTF-8");
    check(response.result() == http::status::ok, "a token is a 200");
    check(response.body() == server::handlers::login_success_page(), "a 200 shows the success page");
    check(events.size() == 1 && events[0].event == "auth:login", "a token sends one auth:login");
    check(events[0].payload == tarnwick::json::value(tarnwick::json::string(read->token)),
          "the event carries the token");
    return 0;
}
