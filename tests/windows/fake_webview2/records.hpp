#pragma once

// What the fake runtime records: one JSON object per line, kept in memory
// for tests in the same process and appended to <folder>/records.jsonl when
// TARNWICK_FAKE_WEBVIEW_DIR names a folder (for tests that run the program).

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::fake_webview2 {

// A JSON string literal of text (UTF-16 in, UTF-8 out).
[[nodiscard]] std::string json_string(std::wstring_view text);
[[nodiscard]] std::string json_string(std::string_view text);

[[nodiscard]] std::string utf8(std::wstring_view text);
[[nodiscard]] std::wstring wide(std::string_view text);

// The folder named by TARNWICK_FAKE_WEBVIEW_DIR, or empty.
[[nodiscard]] std::wstring control_folder();

// Every record so far, in order.
[[nodiscard]] std::vector<std::string> records();
void clear_records();

}  // namespace tarnwick::fake_webview2
