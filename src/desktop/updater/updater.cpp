#include "desktop/updater/updater.hpp"

#include "core/log.hpp"
#include "desktop/updater/log_target.hpp"
#include "desktop/updater/minisign.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace tarnwick::desktop::updater {
namespace {

class AppUpdateUi final : public UpdateUi {
public:
    explicit AppUpdateUi(host::AppHandle app) : m_app(std::move(app)) {}

    void status(std::string_view status, std::optional<std::string> error) override {
        // The error key is present in every event, null unless there is a text, so the page can
        // read it without testing for it.
        json::object payload{{"status", status}, {"error", nullptr}};
        if (error) payload["error"] = *error;
        if (auto sent = m_app.emit_all(status_event, std::move(payload)); !sent)
            log::error(log_target, "the update status could not be sent: {}", sent.error().chain());
    }
    void progress(std::size_t chunk_length, std::optional<std::uint64_t> content_length) override {
        // contentLength stays null when the total size is unknown. A progress event that cannot be
        // sent is dropped without ending the download.
        json::object payload{{"chunkLength", chunk_length}, {"contentLength", nullptr}};
        if (content_length) payload["contentLength"] = *content_length;
        (void)m_app.emit_all(progress_event, std::move(payload));
    }
    Result<bool> ask(const std::string& title, const std::string& text) override {
        // The window is looked up anew for each question, since it may have closed during the
        // download; that ends the run with an error.
        auto window = m_app.get_window("main");
        if (!window) return fail("the window `main` is gone");
        auto answer = window->ask(title, text);
        if (!answer) return std::unexpected(answer.error());
        return *answer == host::Answer::yes;
    }
    void exit(int code) override { m_app.exit(code); }

private:
    host::AppHandle m_app;
};

// The log gets the whole chain of causes, the page only the outermost message.
void report_error(UpdateUi& ui, const Error& error) {
    log::error(log_target, "update failed: {}", error.chain());
    ui.status("ERROR", error.message);
}

}  // namespace

std::string question_title(std::string_view product) {
    return "A new version of " + std::string(product) + " is available! ";
}

std::string question_text(std::string_view product, std::string_view offered, std::string_view current,
                          std::string_view notes) {
    std::string clean(notes);
    // Apostrophes go too: the note "don't" is shown as "dont".
    std::erase_if(clean, [](char c) { return c == '"' || c == '\''; });
    return std::string(product) + " " + std::string(offered) + " is now available -- you have " + std::string(current) +
           ".\n\nWould you like to install it now?\n\nRelease Notes:\n" + clean;
}

std::unique_ptr<UpdateUi> app_update_ui(host::AppHandle app) { return std::make_unique<AppUpdateUi>(std::move(app)); }

void run_update(const UpdaterSettings& settings, const UpdaterParts& parts, UpdateUi& ui) {
    auto checked = check_for_update(*parts.http, settings);
    if (!checked) return report_error(ui, checked.error());
    if (!*checked) {
        log::info(log_target, "No updates available");
        ui.status("UPTODATE", std::nullopt);
        return;
    }
    const Update& update = **checked;
    const std::string offered = update.manifest.version.to_string();
    log::info(log_target, "version {} is available", offered);

    auto answer =
        ui.ask(question_title(settings.product_name),
               question_text(settings.product_name, offered, settings.current_version, update.manifest.notes));
    if (!answer) return report_error(ui, answer.error());
    if (!*answer) return;

    auto staging = parts.installer->stage();
    if (!staging) return report_error(ui, staging.error());
    // From here on a failure removes the staging folder; the program is as
    // it was.
    const auto failed = [&](const Error& error) {
        parts.installer->discard(*staging);
        report_error(ui, error);
    };
    auto archive =
        download_archive(*parts.http, settings, update.release.url, staging->archive,
                         [&ui](std::size_t chunk, std::optional<std::uint64_t> total) { ui.progress(chunk, total); });
    if (!archive) return failed(archive.error());
    ui.status("DOWNLOADED", std::nullopt);

    // Nothing is extracted before the signature is good; the file lies in
    // a folder only this user may enter.
    if (auto verified = verify_release_signature_file(staging->archive, update.release.signature, settings.pubkey);
        !verified)
        return failed(verified.error());

    auto installed = parts.installer->install(*staging, update.release);
    if (!installed) return failed(installed.error());
    if (*installed == InstallOutcome::installer_started) {
        log::info(log_target, "the installer runs; the program ends");
        ui.exit(0);
        return;
    }
    ui.status("DONE", std::nullopt);

    // The old copy goes while the user reads the question: "DONE" did not
    // wait for it, and the removal is bounded.
    std::thread cleanup;
    try {
        cleanup = std::thread([installer = parts.installer] { installer->remove_leftovers(); });
    } catch (const std::system_error& e) {
        log::warn(log_target, "the previous version is left for the next start: {}", e.what());
    }
    const auto finish = [&] {
        if (cleanup.joinable()) cleanup.join();
    };
    auto restart = ui.ask(std::string(restart_title), std::string(restart_text));
    finish();
    if (!restart) return report_error(ui, restart.error());
    if (!*restart) return;
    if (auto started = parts.restart(); !started) return report_error(ui, started.error());
    ui.exit(0);
}

Updater::Updater(UpdaterSettings settings, UpdaterParts parts)
    : m_settings(std::move(settings)), m_parts(std::move(parts)) {}

void Updater::start(const host::AppHandle& app) {
    m_app = app;
    // The listener holds the updater weakly: the application keeps its
    // listeners, and the updater keeps a handle to the application.
    app.listen(std::string(check_request_event), [weak = weak_from_this()](const json::value&) {
        if (auto self = weak.lock()) self->spawn_check();
    });
    spawn_check(true);
}

void Updater::spawn_check() { spawn_check(false); }

void Updater::spawn_check(bool sweep_first) {
    if (!m_app) return;
    try {
        // Detached: a check in flight must not hold up the end of the
        // program; it ends with the process at the latest.
        std::thread([self = shared_from_this(), sweep_first] {
            // What a killed install left is removed at start, off the UI
            // thread (the window shows meanwhile), before the first check.
            if (sweep_first) self->m_parts.installer->remove_leftovers();
            auto ui = app_update_ui(*self->m_app);
            run_update(self->m_settings, self->m_parts, *ui);
        }).detach();
    } catch (const std::system_error& e) {
        log::error(log_target, "the update check could not start: {}", e.what());
    }
}

}  // namespace tarnwick::desktop::updater
