/*
 * Keeps one process-wide list of JSON lines and converts text between UTF-16, UTF-8 and JSON
 * string literals. A finished line goes to record, which appends it to a file when control_folder
 * names a folder and then adds it to the list in memory. The Log's mutex covers both steps, so
 * lines from several threads stay whole and have the same order in both places. records hands out
 * a copy taken under that lock, and clear_records empties only the memory, not the file.
 */
#include "records.hpp"

#include "fake_objects.hpp"

#include <cstdio>
#include <fstream>
#include <mutex>

namespace tarnwick::fake_webview2 {
namespace {

struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
};

Log& log() {
    static Log instance;
    return instance;
}

}  // namespace

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    // The first call only measures. The length is passed explicitly, so size counts no terminator.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Bytes of a multi-byte UTF-8 character are negative where char is signed; without
                // the cast they would be escaped as control characters.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string json_string(std::wstring_view text) { return json_string(utf8(text)); }

std::wstring control_folder() {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD length = ::GetEnvironmentVariableW(L"TARNWICK_FAKE_WEBVIEW_DIR", buffer, MAX_PATH * 2);
    // When the buffer is too small the call returns the size needed, not a copied length.
    if (length == 0 || length >= MAX_PATH * 2) return {};
    return std::wstring(buffer, length);
}

void record(std::string json) {
    std::lock_guard lock(log().mutex);
    if (const auto folder = control_folder(); !folder.empty()) {
        std::ofstream file((folder + L"\\records.jsonl").c_str(), std::ios::app | std::ios::binary);
        file << json << '\n';
    }
    log().lines.push_back(std::move(json));
}

std::vector<std::string> records() {
    std::lock_guard lock(log().mutex);
    return log().lines;
}

void clear_records() {
    std::lock_guard lock(log().mutex);
    log().lines.clear();
}

}  // namespace tarnwick::fake_webview2
