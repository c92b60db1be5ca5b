#pragma once

// What happens when a page in a web view starts a download (a link with a
// download attribute, an answer WebKit cannot show). WebKit on its own saves
// every download, from any page, into the download folder or the home
// folder without a word: a page of another origin shown in the window wrote
// a desktop entry into the home folder. Here a download is saved only when
// the page shown may use the bridge (the program's own origin), into the
// user's download folder under a name that replaces no file; any other is
// cancelled. Both are logged.
//
// UI thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::host::gtk {

inline constexpr std::string_view downloads_log_target = "tarnwick::host::downloads";

class Downloads {
public:
    // page: the URL of the document the view shows now; allowed: whether a
    // page at that URL may save files.
    using Page = std::function<std::string()>;
    using Allowed = std::function<bool(std::string_view page_url)>;

    Downloads(WebKitWebView* view, Page page, Allowed allowed);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

private:
    void started(WebKitDownload* download) const;

    WebKitWebView* m_view;
    WebKitWebContext* m_context;
    Page m_page;
    Allowed m_allowed;
    gulong m_handler = 0;
};

}  // namespace tarnwick::host::gtk
