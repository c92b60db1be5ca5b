// Windows: the system's own version (not the one GetVersionExW makes up for
// programs without a compatibility manifest), the processor, and the user's
// locale name, which is BCP 47 already.

#include "host/builtins/os_facts.hpp"

#include <windows.h>

#include "platform/windows/system_message.hpp"

#include <filesystem>

namespace tarnwick::host::builtins {
namespace {

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

std::string system_version() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // A cast through void(*)() keeps the function-type warning quiet; the
    // export has this signature on every Windows version.
    const auto get_version =
        ntdll
            ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
    if (!get_version || get_version(&info) != 0) return {};
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

std::string arch_name(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_AMD64: return "x86_64";
        case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
        case PROCESSOR_ARCHITECTURE_ARM64: return "aarch64";
        case PROCESSOR_ARCHITECTURE_ARM: return "arm";
        default: return "unknown";
    }
}

std::optional<std::string> user_locale() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int length = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    if (length <= 1) return std::nullopt;  // the length counts the closing zero
    return platform::windows::to_utf8(std::wstring_view(name, static_cast<std::size_t>(length - 1)));
}

}  // namespace

Result<OsFacts> current_os_facts() {
    OsFacts facts;
    facts.os_type = "Windows_NT";
    facts.platform = "win32";
    facts.version = system_version();
    if (facts.version.empty()) return fail("Failed to read the system's version");
    SYSTEM_INFO system{};
    ::GetNativeSystemInfo(&system);
    facts.arch = arch_name(system.wProcessorArchitecture);
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return fail("Failed to find the temporary folder", ec);
    facts.tempdir = platform::windows::to_utf8(temp.native());
    facts.locale = user_locale();
    return facts;
}

}  // namespace tarnwick::host::builtins
