#pragma once

// Finding the WebView2 runtime and starting its environment, without the
// vendor's SDK. Two ways, in this order:
//  1. WebView2Loader.dll beside the program, when one is shipped there: its
//     documented CreateCoreWebView2EnvironmentWithOptions. A loader that
//     cannot be loaded or refuses (a damaged copy, another architecture)
//     is passed over: it must not hide an installed runtime.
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

// What the user is told when there is no page: each case has its own
// advice (host/win32/runtime_notice.hpp).
enum class RuntimeProblem {
    missing,          // no runtime is installed, or what is there cannot be loaded at all
    too_old,          // only runtimes older than minimum_runtime_version are installed
    failed_to_start,  // a runtime is installed but its environment or web view could not be made
    failed_later,     // the web view was shown, then the runtime failed and could not be started again
};

struct LoadFailure {
    LoadFailure() = default;
    LoadFailure(HRESULT failure_code, std::string what, RuntimeProblem kind = RuntimeProblem::missing,
                std::wstring found_version = {})
        : code(failure_code), detail(std::move(what)), problem(kind), version(std::move(found_version)) {}

    HRESULT code = runtime_not_found;
    std::string detail;  // what was looked at, for the log
    RuntimeProblem problem = RuntimeProblem::missing;
    std::wstring version;  // too_old: the newest version found
};

// The registry key of one runtime channel, and the hives searched.
struct RegistryPlace {
    HKEY hive;
    std::wstring key;  // Software\Microsoft\EdgeUpdate\ClientState\{...}
};
[[nodiscard]] std::vector<RegistryPlace> runtime_registry_places();

// The runtime DLL named by the registry, the first found in
// runtime_registry_places() order whose file exists and whose version is
// not below the minimum. runtime_not_found when there is none (problem
// too_old when only older ones were found). A registered folder is read
// with or without a trailing backslash.
[[nodiscard]] std::expected<RuntimeEntry, LoadFailure> find_installed_runtime();

// Starts an environment (as start_environment) from WebView2Loader.dll in
// program_dir when there is one, else, or when that one fails, from the
// installed runtime; the entry that started. A failure's problem says which
// case the user is in; its detail names every place tried.
[[nodiscard]] std::expected<RuntimeEntry, LoadFailure> start_runtime(
    const std::filesystem::path& program_dir, const std::filesystem::path& user_data_folder,
    const ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>& handler);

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

// "0x80070002" and the system's text for code, when it has one; subject
// names what failed where the text has a place for it.
[[nodiscard]] std::string describe_hresult(HRESULT code, std::wstring_view subject = {});

}  // namespace tarnwick::host::win32::wv2
