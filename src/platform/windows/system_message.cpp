/*
 * Turns Win32 error codes into UTF-8 text and converts strings between UTF-16 and UTF-8.
 * system_message fetches wide text from the system and passes it through to_utf8. Both converters
 * call their Win32 function twice, first to measure, then to fill a string of that size.
 */
#include "platform/windows/system_message.hpp"

#include <memory>

namespace tarnwick::platform::windows {

std::string system_message(DWORD code) {
    wchar_t* raw = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    // Takes ownership before the length check, so the buffer FormatMessageW allocated is freed on
    // either return.
    const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(raw, &::LocalFree);
    if (length == 0 || raw == nullptr) return "system error " + std::to_string(code);
    std::wstring_view text(raw, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    return to_utf8(text);
}

std::string to_utf8(std::wstring_view text) {
    // The API reports a zero input length as an error, so empty text is answered here.
    if (text.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring to_wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

}  // namespace tarnwick::platform::windows
