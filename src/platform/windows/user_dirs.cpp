#include "platform/user_dirs.hpp"

#include "platform/windows/os_error.hpp"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>

namespace tarnwick::platform {
namespace {

struct TaskMemFreer {
    void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

}  // namespace

OsResult<std::filesystem::path> state_dir() { return native_file_system()->roaming_dir(); }

OsResult<std::filesystem::path> log_base_dir() {
    wchar_t* raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
    // The buffer is released with CoTaskMemFree even when the call fails.
    const std::unique_ptr<wchar_t, TaskMemFreer> text(raw);
    if (FAILED(hr)) return std::unexpected(win_error(static_cast<DWORD>(hr)));
    return std::filesystem::path(text.get());
}

// The web view's profile lives beside the logs: both belong to this machine.
OsResult<std::filesystem::path> local_data_dir() { return log_base_dir(); }

OsResult<std::filesystem::path> autostart_dir() {
    return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}

}  // namespace tarnwick::platform
