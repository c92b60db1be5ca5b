// Linux: the kernel's identification and the C library's locale variables.

#include "host/builtins/os_facts.hpp"

#include "core/ascii.hpp"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace tarnwick::host::builtins {
namespace {

// Folds machine names into one per family: "i686" gives "x86" and "armv7l" gives "arm", while a
// name not listed here, such as "x86_64", passes through unchanged.
std::string arch_name(std::string machine) {
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return "x86";
    if (machine.starts_with("armv")) return "arm";
    if (machine == "arm64") return "aarch64";
    return machine;
}

// The locale that decides the language of messages, as the C library picks it.
std::optional<std::string> environment_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset. The first non-empty one decides even when it yields
        // no locale: LC_ALL=C with LANG=de_DE.UTF-8 gives none, not "de-DE".
        if (value && *value) return locale_from_posix(value);
    }
    return std::nullopt;
}

}  // namespace

Result<OsFacts> current_os_facts() {
    utsname uts{};
    if (uname(&uts) != 0)
        return fail("Failed to read the system's identification", std::error_code(errno, std::system_category()));
    OsFacts facts;
    facts.os_type = uts.sysname;
    facts.platform = ascii::to_lower(uts.sysname);
    facts.version = uts.release;
    facts.arch = arch_name(uts.machine);
    // With an error code the lookup reports an unusable temporary folder here instead of throwing,
    // so the caller gets a failed Result.
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return fail("Failed to find the temporary folder", ec);
    facts.tempdir = temp.string();
    facts.locale = environment_locale();
    return facts;
}

}  // namespace tarnwick::host::builtins
