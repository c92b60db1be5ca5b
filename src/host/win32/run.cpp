#include "host/win32/run.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"
#include "host/startup.hpp"
#include "host/win32/app.hpp"
#include "host/win32/strings.hpp"
#include "platform/executable_dir.hpp"
#include "platform/user_dirs.hpp"

#include <windows.h>

#include <objbase.h>

namespace tarnwick::host::win32 {
namespace {

constexpr std::string_view log_target = "tarnwick::host::win32";

// Closes what is left of the application on every way out of run(), so
// that no window outlives it and handles kept elsewhere find none.
struct ShutdownGuard {
    std::shared_ptr<Win32App> app;
    ~ShutdownGuard() { app->shutdown(); }
};

struct ApartmentGuard {
    ~ApartmentGuard() { ::CoUninitialize(); }
};

// The web view's profile (with its caches) in the local application-data
// folder's folder named by the identifier; the runtime adds EBWebView inside
// it. Not the roaming folder beside the window-state file: on managed
// machines that one is often redirected to a network share, which the
// runtime's profile must not live on. Without a local folder the runtime's
// default, a folder beside the program, is left to it.
std::filesystem::path user_data_folder(const Context& ctx) {
    auto local = platform::local_data_dir();
    if (!local) {
        log::warn(log_target, "no local application-data folder ({}); the web view keeps its data beside the program",
                  local.error().message());
        return {};
    }
    return *local / std::string(ctx.config.package.identifier);
}

}  // namespace

Result<int> run(AppSpec spec, Context ctx) {
    // The web view runtime calls back on this thread through its message
    // queue, which needs a single-threaded apartment.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) return win32_error("cannot prepare the UI thread for COM", static_cast<DWORD>(com));
    ApartmentGuard apartment;
    // The program's manifest declares this; a program without it (a test)
    // gets the same, so that sizes are physical pixels everywhere.
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    auto token = bridge::make_token();
    if (!token) return std::unexpected(token.error());
    auto queue = UiQueue::create();
    if (!queue) return std::unexpected(queue.error());
    auto program_dir = platform::executable_dir();
    if (!program_dir) return fail("cannot find the program's folder", program_dir.error());

    AppPlaces places{*program_dir, user_data_folder(ctx), {}};
    auto app = std::make_shared<Win32App>(std::move(ctx), std::move(*token), std::move(spec.menu_handlers),
                                          std::move(places), std::move(*queue));
    ShutdownGuard guard{app};
    return run_application(std::move(spec), *app);
}

}  // namespace tarnwick::host::win32
