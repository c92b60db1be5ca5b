#include "platform/windows/system_message.hpp"

#include <memory>

namespace tarnwick::platform::windows {

std::wstring fill_inserts(std::wstring_view text, std::wstring_view subject) {
    const std::wstring_view name = subject.empty() ? std::wstring_view(L"the file") : subject;
    std::wstring out;
    out.reserve(text.size() + name.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const wchar_t next = text[++i];
        if (next >= L'1' && next <= L'9') {
            // %1 to %99, with an optional printf format between '!'s.
            if (i + 1 < text.size() && text[i + 1] >= L'0' && text[i + 1] <= L'9') ++i;
            if (i + 1 < text.size() && text[i + 1] == L'!') {
                const std::size_t end = text.find(L'!', i + 2);
                i = end == std::wstring_view::npos ? text.size() - 1 : end;
            }
            out += name;
        } else if (next == L'0') {
            break;  // ends the message without a line break
        } else if (next == L'n' || next == L'r' || next == L't') {
            out += L' ';
        } else {
            out += next;  // %% %. %! %space
        }
    }
    return out;
}

std::string system_message(DWORD code, std::wstring_view subject) {
    wchar_t* raw = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(raw, &::LocalFree);
    if (length == 0 || raw == nullptr) return "system error " + std::to_string(code);
    // Inserts are ignored while formatting (the system's texts expect
    // arguments no caller has), then filled in here.
    std::wstring text = fill_inserts(std::wstring_view(raw, length), subject);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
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
