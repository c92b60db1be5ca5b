/*
 * Gives host tests a message loop of their own, a registry entry for a runtime folder, and access
 * to the fake runtime through its DLL's exports. The pumps run messages on the calling thread, so
 * callbacks that arrive as messages run only while a test is pumping. The FakeRuntime calls look
 * the DLL up by name each time and never load it. Until something else has loaded it, live_objects
 * gives -1, records is empty and the other controls do nothing.
 */
#include "host_support.hpp"

#include <thread>

namespace tarnwick::testing {
namespace {

constexpr const wchar_t* stable_client_state =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* fake_dll_name = L"EmbeddedBrowserWebView.dll";

HMODULE fake_module() { return ::GetModuleHandleW(fake_dll_name); }

template <class Fn>
Fn fake_export(const char* name) {
    HMODULE module = fake_module();
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

void run_waiting_messages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds even with no
    // time left. Each wait ends after 20 ms at the latest, so a change made without a message is
    // noticed too.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        run_waiting_messages();
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        run_waiting_messages();
    }
}

std::filesystem::path fake_runtime_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path() / "fake_runtime" / "120.0.2210.91";
}

RegisteredRuntime::RegisteredRuntime(const std::filesystem::path& folder) {
    HKEY key = nullptr;
    // The key is written in the 32-bit registry view, and the destructor has to name the same view
    // to find it.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, stable_client_state, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                          &key, nullptr) != ERROR_SUCCESS)
        return;
    const std::wstring value = folder.wstring();
    ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

RegisteredRuntime::~RegisteredRuntime() {
    ::RegDeleteKeyExW(HKEY_CURRENT_USER, stable_client_state, KEY_WOW64_32KEY, 0);
}

bool FakeRuntime::loaded() { return fake_module() != nullptr; }

long FakeRuntime::live_objects() {
    auto fn = fake_export<long (*)()>("fake_live_objects");
    return fn ? fn() : -1;
}

std::vector<std::string> FakeRuntime::records() {
    auto count = fake_export<std::size_t (*)()>("fake_record_count");
    auto read = fake_export<std::size_t (*)(std::size_t, char*, std::size_t)>("fake_record");
    std::vector<std::string> out;
    if (!count || !read) return out;
    const std::size_t total = count();
    for (std::size_t i = 0; i < total; ++i) {
        // The first read passes no buffer and returns the size with the terminator, which is cut
        // off again below.
        std::string text(read(i, nullptr, 0), '\0');
        read(i, text.data(), text.size());
        if (!text.empty()) text.pop_back();  // the terminator
        out.push_back(std::move(text));
    }
    return out;
}

void FakeRuntime::clear_records() {
    if (auto fn = fake_export<void (*)()>("fake_clear_records")) fn();
}

void FakeRuntime::command(const std::string& text) {
    if (auto fn = fake_export<void (*)(const char*)>("fake_command")) fn(text.c_str());
}

}  // namespace tarnwick::testing
