// A small program that updates itself the way the program does, for the
// tests and the kill-trial bench that cannot drive question boxes: copied
// into a program folder as `tarnwick` with _up_/version.txt, it runs the
// start's sweep of what earlier installs left and, with
// TARNWICK_UPDATE_ENDPOINT and TARNWICK_UPDATE_PUBKEY set, one update task
// that answers Yes to both questions, with the real HTTP client, signature
// check, folder installer and restart.
//
// It writes one line per step to the standard error stream, each at once
// (a kill loses none), with the milliseconds since it started:
//   <ms> start <version>     <ms> swept
//   <ms> phase download|verify|restart     <ms> status <status>[: <error>]
// and the updater's log lines ("extracting the update ...", "putting the new
// version in place ...") as they are logged.

#include "core/log.hpp"
#include "desktop/updater/updater.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

using namespace tarnwick;
using namespace tarnwick::desktop::updater;

const auto started = std::chrono::steady_clock::now();

void line(const std::string& text) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const std::string out = std::to_string(ms) + " " + text + "\n";
    (void)!::write(2, out.data(), out.size());
}

// The updater's log records as lines of the same form.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        line("log " + std::string(message.payload.data(), message.payload.size()));
    }
    void flush_() override {}
};

class ProbeUi final : public UpdateUi {
public:
    void status(std::string_view status, std::optional<std::string> error) override {
        line("status " + std::string(status) + (error ? ": " + *error : ""));
        if (status == "DOWNLOADED") line("phase verify");
        if (status == "DONE") line("phase restart");
    }
    void progress(std::size_t, std::optional<std::uint64_t>) override {
        if (!m_downloading) line("phase download");
        m_downloading = true;
    }
    Result<bool> ask(const std::string&, const std::string&) override { return true; }
    void exit(int code) override {
        line("exit " + std::to_string(code));
        std::_Exit(code);
    }

private:
    bool m_downloading = false;
};

std::string env(std::string_view name) { return platform::environment_variable(name).value_or(""); }

}  // namespace

int main() {
    // Synchronous records: a kill must not take lines still queued with it.
    log::install(log::Filter::parse("info"), std::make_shared<LineSink>());
    auto invocation = platform::current_invocation();
    if (!invocation) return 2;
    std::ifstream version_file(invocation->program.parent_path() / "_up_" / "version.txt");
    std::stringstream version;
    version << version_file.rdbuf();
    line("start " + version.str());

    UpdaterSettings settings;
    settings.product_name = "Tarnwick";
    settings.current_version = version.str();
    settings.endpoints = {env("TARNWICK_UPDATE_ENDPOINT")};
    settings.pubkey = env("TARNWICK_UPDATE_PUBKEY");
    std::shared_ptr<Installer> installer = make_installer(settings, *invocation);
    installer->remove_leftovers();
    line("swept");
    if (settings.endpoints.front().empty()) return 0;

    UpdaterParts parts{
        .http = make_http_client(),
        .installer = installer,
        .restart = [invocation = *invocation] { return restart_after_exit(invocation); },
    };
    ProbeUi ui;
    run_update(settings, parts, ui);
    return 0;
}
