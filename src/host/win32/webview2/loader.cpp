#include "host/win32/webview2/loader.hpp"

#include <windows.h>

#include "platform/windows/system_message.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarnwick::host::win32::wv2 {
namespace {

using platform::windows::to_utf8;

// The runtime's release channels, most stable first, as the official
// loader prefers them.
constexpr const wchar_t* channel_clients[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
    L"{BE59E8FD-089A-411B-A3B0-051D9E417818}",  // internal
};
constexpr const wchar_t* client_state_key = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* runtime_folder_value = L"EBWebView";
// Inside the versioned runtime folder, for this program's architecture.
constexpr const wchar_t* runtime_dll_subpath = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr const wchar_t* loader_dll_name = L"WebView2Loader.dll";

constexpr HRESULT hresult_from_win32(DWORD code) {
    return code == 0 ? S_OK : static_cast<HRESULT>((code & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// A REG_SZ value, or nothing when the key or the value is absent or of
// another type. The key is opened in the registry's 32-bit view, where the
// runtime's updater writes it.
std::optional<std::wstring> read_string(HKEY hive, const std::wstring& key_path, const wchar_t* name) {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(hive, key_path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &raw) != ERROR_SUCCESS)
        return std::nullopt;
    const UniqueKey key(raw);
    DWORD size = 0;
    if (::RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

bool is_file(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string hive_name(HKEY hive) { return hive == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"; }

// A module that stays loaded until the process ends: the runtime runs
// threads and hands out objects whose code lives in it, and nothing tells
// the program when the last of them is gone.
std::expected<HMODULE, LoadFailure> load_pinned(const std::filesystem::path& dll) {
    // LOAD_WITH_ALTERED_SEARCH_PATH: the DLL's own folder is searched for
    // the DLLs it needs, as for the runtime's other files beside it.
    HMODULE module = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        const DWORD error = ::GetLastError();
        const HRESULT code = hresult_from_win32(error);
        return std::unexpected(
            LoadFailure{code, "cannot load " + to_utf8(dll.wstring()) + ": " + describe_hresult(code, dll.wstring())});
    }
    HMODULE pinned = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(module), &pinned);
    ::FreeLibrary(module);  // the pin keeps it
    return module;
}

template <class Fn>
std::expected<Fn, LoadFailure> entry_point(HMODULE module, const char* name, const std::filesystem::path& dll) {
    FARPROC proc = ::GetProcAddress(module, name);
    if (!proc)
        return std::unexpected(
            LoadFailure{hresult_from_win32(::GetLastError()), to_utf8(dll.wstring()) + " has no entry point " + name});
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

}  // namespace

std::vector<RegistryPlace> runtime_registry_places() {
    std::vector<RegistryPlace> places;
    for (const wchar_t* channel : channel_clients) {
        for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            places.push_back({hive, std::wstring(client_state_key) + channel});
    }
    return places;
}

namespace {

void version_parts(std::wstring_view version, int (&parts)[4]) {
    std::size_t part = 0;
    for (wchar_t c : version) {
        if (c == L'.') {
            if (++part == 4) break;
        } else if (c >= L'0' && c <= L'9') {
            if (parts[part] < 100'000'000) parts[part] = parts[part] * 10 + (c - L'0');
        } else {
            break;
        }
    }
}

// Whether version is at least other, both dotted texts.
bool version_at_least_text(std::wstring_view version, std::wstring_view other) {
    int minimum[4] = {0, 0, 0, 0};
    version_parts(other, minimum);
    return version_at_least(version, minimum);
}

}  // namespace

bool version_at_least(std::wstring_view version, const int (&minimum)[4]) {
    int parts[4] = {0, 0, 0, 0};
    version_parts(version, parts);
    for (std::size_t i = 0; i < 4; ++i) {
        if (parts[i] != minimum[i]) return parts[i] > minimum[i];
    }
    return true;
}

std::expected<RuntimeEntry, LoadFailure> find_installed_runtime() {
    std::string looked;
    std::wstring newest_old;
    for (const auto& place : runtime_registry_places()) {
        auto folder = read_string(place.hive, place.key, runtime_folder_value);
        // The runtime's installer writes the folder without a closing
        // backslash, other tools with one; the version is the last name
        // either way.
        while (folder && !folder->empty() && (folder->back() == L'\\' || folder->back() == L'/')) folder->pop_back();
        if (!folder || folder->empty()) continue;
        const std::filesystem::path root(*folder);
        const std::filesystem::path dll = root / runtime_dll_subpath;
        const std::wstring version = root.filename().wstring();
        if (!is_file(dll)) {
            looked += "; " + hive_name(place.hive) + " names " + to_utf8(root.wstring()) + " without the runtime DLL";
            continue;
        }
        if (!version_at_least(version, minimum_runtime_version)) {
            looked += "; " + hive_name(place.hive) + " names version " + to_utf8(version) + ", older than 86.0.616.0";
            if (newest_old.empty() || version_at_least_text(version, newest_old)) newest_old = version;
            continue;
        }
        return RuntimeEntry{RuntimeEntry::Kind::runtime, dll, version};
    }
    LoadFailure failure{runtime_not_found, "no WebView2 runtime is registered" + looked};
    if (!newest_old.empty()) {
        failure.problem = RuntimeProblem::too_old;
        failure.version = newest_old;
    }
    return std::unexpected(std::move(failure));
}

std::expected<RuntimeEntry, LoadFailure> start_runtime(
    const std::filesystem::path& program_dir, const std::filesystem::path& user_data_folder,
    const ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>& handler) {
    std::string passed_over;
    if (const std::filesystem::path loader = program_dir / loader_dll_name; is_file(loader)) {
        const RuntimeEntry entry{RuntimeEntry::Kind::loader, loader, {}};
        auto started = start_environment(entry, user_data_folder, handler);
        if (started) return entry;
        passed_over = " (passed over " + started.error().detail + ")";
    }
    auto installed = find_installed_runtime();
    if (!installed) {
        installed.error().detail += passed_over;
        return std::unexpected(std::move(installed.error()));
    }
    if (auto started = start_environment(*installed, user_data_folder, handler); !started) {
        LoadFailure failure = std::move(started.error());
        failure.detail += passed_over;
        // A runtime whose files are gone or cannot be loaded at all is, for
        // the user, not installed; any other refusal is a runtime that fails.
        failure.problem =
            means_runtime_missing(failure.code) ? RuntimeProblem::missing : RuntimeProblem::failed_to_start;
        return std::unexpected(std::move(failure));
    }
    return installed;
}

std::expected<void, LoadFailure> start_environment(
    const RuntimeEntry& entry, const std::filesystem::path& user_data_folder,
    const ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>& handler) {
    auto module = load_pinned(entry.dll);
    if (!module) return std::unexpected(module.error());
    HRESULT result = E_FAIL;
    if (entry.kind == RuntimeEntry::Kind::loader) {
        auto create = entry_point<CreateEnvironmentWithOptionsFn>(*module, loader_export, entry.dll);
        if (!create) return std::unexpected(create.error());
        // An empty browser folder: the installed runtime, found by the loader.
        result = (*create)(nullptr, user_data_folder.c_str(), nullptr, handler.get());
    } else {
        auto create = entry_point<CreateEnvironmentInternalFn>(*module, runtime_export, entry.dll);
        if (!create) return std::unexpected(create.error());
        constexpr int installed_runtime = 0;
        result = (*create)(TRUE, installed_runtime, user_data_folder.c_str(), nullptr, handler.get());
    }
    if (FAILED(result)) return std::unexpected(LoadFailure{result, to_utf8(entry.dll.wstring()) + " refused"});
    return {};
}

bool means_runtime_missing(HRESULT code) {
    switch (static_cast<std::uint32_t>(code)) {
        case 0x80070002:  // no runtime registered, or its files are gone
        case 0x80070003:  // its folder is gone
        case 0x8007007E:  // the DLL or one it needs cannot be loaded
        case 0x8007007F:  // the DLL lacks the entry point
        case 0x800700C1:  // the DLL is not for this architecture
        case 0x8007064E:  // the runtime is being uninstalled
        case 0x80004001:  // a stand-in runtime that implements nothing
            return true;
        default: return false;
    }
}

std::string describe_hresult(HRESULT code, std::wstring_view subject) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
    std::string text = platform::windows::system_message(static_cast<DWORD>(code), subject);
    if (text.rfind("system error ", 0) == 0) return number;  // the system has no text for it
    while (!text.empty() && text.back() == '.') text.pop_back();
    return std::string(number) + " (" + text + ")";
}

}  // namespace tarnwick::host::win32::wv2
