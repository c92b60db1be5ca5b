#include "host/gtk/downloads.hpp"

#include "core/escape.hpp"
#include "core/log.hpp"
#include "host/download_name.hpp"
#include "host/gtk/gobject.hpp"
#include "platform/private_dirs.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

namespace tarnwick::host::gtk {
namespace {

namespace fs = std::filesystem;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

std::string request_uri(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// The user's download folder (XDG_DOWNLOAD_DIR); where none is set,
// ~/Downloads rather than the home folder itself, which is where WebKit
// would put it.
fs::path download_folder() {
    if (const char* set = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return set;
    return fs::path(g_get_home_dir()) / "Downloads";
}

// decide-destination: the file the download is written to. WebKit does not
// overwrite (allow-overwrite is off), so a file that appears under the same
// name in the meantime makes the download fail rather than be replaced.
gboolean choose_destination(WebKitDownload* download, const char* suggested, const std::string& page) {
    const fs::path folder = download_folder();
    const std::string name = download_file_name(suggested ? suggested : "");
    auto refuse = [&](std::string_view why) {
        log::warn(downloads_log_target, "Cancelled a download of {} from {}: {}", quoted_bounded(request_uri(download)),
                  quoted_bounded(page), why);
        webkit_download_cancel(download);
        return TRUE;
    };
    if (auto created = platform::create_private_dirs(folder); !created)
        return refuse("cannot create " + escaped_bounded(folder.string()) + ": " + created.error().message());
    // A name that cannot be looked at (no permission) counts as taken.
    const auto path = unique_download_path(folder, name, [](const fs::path& candidate) {
        std::error_code ec;
        return fs::symlink_status(candidate, ec).type() != fs::file_type::not_found;
    });
    if (!path) return refuse("no free name for " + quoted_bounded(name) + " in " + escaped_bounded(folder.string()));
    GText uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
    if (!uri) return refuse("cannot name " + escaped_bounded(path->string()));
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    log::info(downloads_log_target, "Saving a download of {} from {} as {}", quoted_bounded(request_uri(download)),
              quoted_bounded(page), quoted_bounded(path->string()));
    return TRUE;
}

}  // namespace

Downloads::Downloads(WebKitWebView* view, Page page, Allowed allowed)
    : m_view(view),
      m_context(webkit_web_view_get_context(view)),
      m_page(std::move(page)),
      m_allowed(std::move(allowed)) {
    // The context is shared by every view; each view's policy takes its own
    // downloads only.
    m_handler = connect<void(WebKitWebContext*, WebKitDownload*)>(
        m_context, "download-started", [this](WebKitWebContext*, WebKitDownload* download) { started(download); });
}

Downloads::~Downloads() {
    if (m_handler != 0) g_signal_handler_disconnect(m_context, m_handler);
}

void Downloads::started(WebKitDownload* download) const {
    if (webkit_download_get_web_view(download) != m_view) return;
    const std::string page = m_page();
    if (!m_allowed(page)) {
        log::warn(downloads_log_target, "Refused a download of {} from {}: only the program's own pages may save files",
                  quoted_bounded(request_uri(download)), quoted_bounded(page));
        webkit_download_cancel(download);
        // Should WebKit still ask where to put it, it gets no place.
        connect<gboolean(WebKitDownload*, gchar*)>(download, "decide-destination", [](WebKitDownload* d, gchar*) {
            webkit_download_cancel(d);
            return TRUE;
        });
        return;
    }
    // The page may change before WebKit asks for the file: the decision and
    // its log line name the page that started the download.
    connect<gboolean(WebKitDownload*, gchar*)>(
        download, "decide-destination",
        [page](WebKitDownload* d, gchar* suggested) { return choose_destination(d, suggested, page); });
    auto failed = std::make_shared<bool>(false);
    connect<void(WebKitDownload*, GError*)>(download, "failed", [failed](WebKitDownload* d, GError* error) {
        *failed = true;
        const char* destination = webkit_download_get_destination(d);
        log::warn(downloads_log_target, "A download of {} to {} failed: {}", quoted_bounded(request_uri(d)),
                  quoted_bounded(destination ? destination : ""),
                  escaped_bounded(error ? error->message : "unknown error"));
    });
    connect<void(WebKitDownload*)>(download, "finished", [failed](WebKitDownload* d) {
        if (*failed) return;
        const char* destination = webkit_download_get_destination(d);
        log::info(downloads_log_target, "Saved a download of {} to {}", quoted_bounded(request_uri(d)),
                  quoted_bounded(destination ? destination : ""));
    });
}

}  // namespace tarnwick::host::gtk
