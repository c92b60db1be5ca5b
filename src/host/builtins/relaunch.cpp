/*
 * Starts a new copy of the program through the platform and turns the step at which that failed
 * into the text shown to the page.
 */
#include "host/builtins/relaunch.hpp"

#include "core/log.hpp"
#include "platform/process.hpp"

namespace tarnwick::host::builtins {
namespace {

constexpr std::string_view log_target = "tarnwick::host::builtins";

std::string_view failure_text(platform::RelaunchError::Step step) {
    switch (step) {
        case platform::RelaunchError::Step::find_program: return "Failed to find the program file";
        case platform::RelaunchError::Step::read_arguments: return "Failed to read the program's arguments";
        // Leaves the switch for the return below, so a value that no case names still gets a text.
        case platform::RelaunchError::Step::start: break;
    }
    return "Failed to start the program again";
}

}  // namespace

Status relaunch_program() {
    auto started = platform::relaunch();
    if (!started) {
        const auto& error = started.error();
        // A system error code is passed along only when the platform gave one.
        if (error.code) return fail(std::string(failure_text(error.step)), error.code);
        return fail(std::string(failure_text(error.step)));
    }
    log::info(log_target, "a new copy of the program has been started; this one ends");
    return {};
}

}  // namespace tarnwick::host::builtins
