#pragma once

// What the Win32 host's tests share: a COM apartment for the test thread,
// a message pump that waits for a condition, the fake runtime registered in
// the current user's registry, and the fake's own controls.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::testing {

// The UI thread's apartment, for the length of a test.
class Apartment {
public:
    Apartment() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~Apartment() {
        if (SUCCEEDED(m_result)) ::CoUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    [[nodiscard]] HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
};

// Runs this thread's messages until done() holds or timeout passes; whether
// it held.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Runs the messages that are waiting now (and those they post), for about
// duration.
void pump_for(std::chrono::milliseconds duration);

// The folder of the fake runtime beside the test program
// (fake_runtime/<version>, holding EBWebView\x64\EmbeddedBrowserWebView.dll).
std::filesystem::path fake_runtime_folder();

// Registers folder as the stable runtime of the current user, as the
// runtime's installer does, and removes it again when it goes.
class RegisteredRuntime {
public:
    explicit RegisteredRuntime(const std::filesystem::path& folder);
    ~RegisteredRuntime();
    RegisteredRuntime(const RegisteredRuntime&) = delete;
    RegisteredRuntime& operator=(const RegisteredRuntime&) = delete;
};

// The fake runtime's test controls (fake_webview2/fake_runtime.cpp), once
// its DLL is loaded.
struct FakeRuntime {
    static bool loaded();
    static long live_objects();
    static std::vector<std::string> records();
    static void clear_records();
    static void command(const std::string& text);
};

}  // namespace tarnwick::testing
