#pragma once

// Finding the WebView2 runtime and starting its environment, without the
// vendor's SDK. Two ways, in this order:
//  1. WebView2Loader.dll beside the program, when one is shipped there: its
//     documented CreateCoreWebView2EnvironmentWithOptions.
//  2. The installed runtime, found as the official loader finds it: the
//     REG_SZ value "EBWebView" under
//     Software\Microsoft\EdgeUpdate\ClientState\{channel} (HKLM, then HKCU;
//     read with KEY_WOW64_32KEY, so HKLM is its WOW6432Node view) names the
//     versioned runtime folder, whose EBWebView\x64\EmbeddedBrowserWebView.dll
//     exports the internal entry point that the loader calls. Channels are
//     tried from stable to canary.
// Both ways end in the same completion handler.
//
// Thread contract: call on the UI thread, which must be a COM STA that
// pumps messages; the handler then runs on that thread (possibly before
// create_environment has returned).

#include "host/win32/webview2/com.hpp"

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::host::win32::wv2 {

// What the official loader answers when no runtime is installed
// (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
inline constexpr HRESULT runtime_not_found = static_cast<HRESULT>(0x80070002);
// Runtimes older than this lack interfaces Tarnwick relies on.
inline constexpr int minimum_runtime_version[4] = {86, 0, 616, 0};

// Where an environment can come from.
struct RuntimeEntry {
    enum class Kind { loader, runtime };
    Kind kind = Kind::runtime;
    std::filesystem::path dll;
    std::wstring version;  // the runtime folder's name; empty for the loader
};

struct LoadFailure {
    HRESULT code = runtime_not_found;
    std::string detail;  // what was looked at, for the log
};

// The registry key of one runtime channel, and the hives searched.
struct RegistryPlace {
    HKEY hive;
    std::wstring key;  // Software\Microsoft\EdgeUpdate\ClientState\{...}
};
[[nodiscard]] std::vector<RegistryPlace> runtime_registry_places();

// The runtime DLL named by the registry, the first found in
// runtime_registry_places() order whose file exists and whose version is
// not below the minimum. runtime_not_found when there is none.
[[nodiscard]] std::expected<RuntimeEntry, LoadFailure> find_installed_runtime();

// WebView2Loader.dll in program_dir, then the installed runtime.
[[nodiscard]] std::expected<RuntimeEntry, LoadFailure> find_runtime(const std::filesystem::path& program_dir);

// Loads entry's DLL (it stays loaded for the life of the process: the
// runtime keeps threads and objects in it) and asks it for an environment
// whose profile lives in user_data_folder. On success handler gets the
// result later (or at once); on failure it is never called.
[[nodiscard]] std::expected<void, LoadFailure> start_environment(
    const RuntimeEntry& entry, const std::filesystem::path& user_data_folder,
    const ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>& handler);

// Compares dotted version texts numerically ("86.0.616.0"); unreadable
// parts count as 0.
[[nodiscard]] bool version_at_least(std::wstring_view version, const int (&minimum)[4]);

// Whether a failure means that there is no usable runtime at all (as
// opposed to a runtime that is there and failed).
[[nodiscard]] bool means_runtime_missing(HRESULT code);

// "0x80070002" and the system's text for code, when it has one.
[[nodiscard]] std::string describe_hresult(HRESULT code);

}  // namespace tarnwick::host::win32::wv2
