#pragma once

// The update task: check, question box, download with progress, signature
// verification and install, reported to the page as "update-status"
// {status, error} and "download-progress" {chunkLength, contentLength}.
//
// Each check is an independent task on a thread of its own, off the UI
// thread; the question boxes are shown on the UI thread on its behalf while
// it waits. Nothing stops a second check from running beside the first.

#include "desktop/updater/check.hpp"
#include "desktop/updater/installer.hpp"
#include "host/app_handle.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::desktop::updater {

inline constexpr std::string_view status_event = "update-status";
inline constexpr std::string_view progress_event = "download-progress";
inline constexpr std::string_view check_request_event = "check-request";

inline constexpr std::string_view restart_title = "Ready to Restart";
inline constexpr std::string_view restart_text =
    "The installation was successful, do you want to restart the application now?";

[[nodiscard]] std::string question_title(std::string_view product);
// The notes are shown with every double and single quote removed.
[[nodiscard]] std::string question_text(std::string_view product, std::string_view offered, std::string_view current,
                                        std::string_view notes);

// What a task needs of the application. Called from the task's thread.
class UpdateUi {
public:
    virtual ~UpdateUi() = default;
    // "UPTODATE", "DOWNLOADED", "DONE" or "ERROR" (with its text).
    virtual void status(std::string_view status, std::optional<std::string> error) = 0;
    virtual void progress(std::size_t chunk_length, std::optional<std::uint64_t> content_length) = 0;
    // A modal Yes/No box owned by the window "main"; true for Yes.
    [[nodiscard]] virtual Result<bool> ask(const std::string& title, const std::string& text) = 0;
    // Ends the program with this status.
    virtual void exit(int code) = 0;
};

// The UpdateUi of the running application: events to every window, boxes
// owned by the window "main".
[[nodiscard]] std::unique_ptr<UpdateUi> app_update_ui(host::AppHandle app);

struct UpdaterParts {
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<Installer> installer;
    // Starts the program again once this process has ended.
    std::function<Status()> restart;
};

// One whole check with the question box, on the calling thread.
void run_update(const UpdaterSettings& settings, const UpdaterParts& parts, UpdateUi& ui);

class Updater : public std::enable_shared_from_this<Updater> {
public:
    Updater(UpdaterSettings settings, UpdaterParts parts);

    // Removes what earlier installs left, then starts the automatic check,
    // both on a thread of their own; answers each "check-request" from a
    // page with another check. Call once, on the UI thread, after the
    // set-up step.
    void start(const host::AppHandle& app);
    // One check on a thread of its own, once started. Any thread.
    void spawn_check();

private:
    void spawn_check(bool sweep_first);

    UpdaterSettings m_settings;
    UpdaterParts m_parts;
    std::optional<host::AppHandle> m_app;  // set once by start(), before any check
};

}  // namespace tarnwick::desktop::updater
