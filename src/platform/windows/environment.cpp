#include "platform/environment.hpp"

#include <windows.h>

#include "platform/windows/system_message.hpp"

namespace tarnwick::platform {

std::optional<std::string> environment_variable(std::string_view name) {
    const std::wstring wide_name = windows::to_wide(name);
    std::wstring value;
    for (DWORD size = 256;;) {
        value.resize(size);
        // 0 is both "not set" and "set to the empty text"; the last error
        // tells them apart.
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < size) {
            value.resize(length);
            break;
        }
        size = length;  // too small: length is the size needed, the closing zero included
    }
    // Strict conversion: an unpaired surrogate fails instead of becoming U+FFFD.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()),
                                            nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()), out.data(),
                          bytes, nullptr, nullptr);
    return out;
}

}  // namespace tarnwick::platform
