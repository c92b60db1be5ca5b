#include "host/win32/builtins_desktop.hpp"

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "host/builtins/native_desktop.hpp"
#include "host/win32/dialogs.hpp"
#include "host/win32/strings.hpp"
#include "host/win32/ui_queue.hpp"
#include "host/win32/window.hpp"

#include <shellapi.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace tarnwick::host::win32 {
namespace {

using builtins::DialogKind;
using builtins::DialogRequest;
using builtins::Shortcut;
using builtins::Theme;

constexpr std::string_view log_target = "tarnwick::host::win32::builtins";

// Hot key ids an application may use (0xC000 and up belong to DLLs).
constexpr int first_hotkey_id = 1;
constexpr int last_hotkey_id = 0xBFFF;

HWND owner_of(const std::shared_ptr<Window>& window) {
    auto web = std::dynamic_pointer_cast<WebWindow>(window);
    return web ? web->hwnd() : nullptr;
}

BoxIcon box_icon(DialogKind kind) {
    switch (kind) {
        case DialogKind::info: return BoxIcon::information;
        case DialogKind::warning: return BoxIcon::warning;
        case DialogKind::error: return BoxIcon::error;
    }
    return BoxIcon::information;
}

}  // namespace

std::optional<UINT> virtual_key(const std::string& key) {
    static const std::map<std::string, UINT, std::less<>> named{
        {"Space", VK_SPACE},
        {"Enter", VK_RETURN},
        {"Tab", VK_TAB},
        {"Escape", VK_ESCAPE},
        {"Backspace", VK_BACK},
        {"Delete", VK_DELETE},
        {"Insert", VK_INSERT},
        {"Home", VK_HOME},
        {"End", VK_END},
        {"PageUp", VK_PRIOR},
        {"PageDown", VK_NEXT},
        {"Up", VK_UP},
        {"Down", VK_DOWN},
        {"Left", VK_LEFT},
        {"Right", VK_RIGHT},
        {"Plus", VK_OEM_PLUS},
        {"PrintScreen", VK_SNAPSHOT},
        {"CapsLock", VK_CAPITAL},
        {"NumLock", VK_NUMLOCK},
        {"=", VK_OEM_PLUS},
        {"-", VK_OEM_MINUS},
        {",", VK_OEM_COMMA},
        {".", VK_OEM_PERIOD},
        {"/", VK_OEM_2},
        {";", VK_OEM_1},
        {"'", VK_OEM_7},
        {"[", VK_OEM_4},
        {"]", VK_OEM_6},
        {"\\", VK_OEM_5},
        {"`", VK_OEM_3},
    };
    if (auto it = named.find(key); it != named.end()) return it->second;
    // Letters and digits are their own virtual keys.
    if (key.size() == 1 && ascii::is_alnum(key[0])) return static_cast<UINT>(ascii::to_upper(key[0]));
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        int number = 0;
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24) return static_cast<UINT>(VK_F1 + number - 1);
    }
    return std::nullopt;
}

UINT hotkey_modifiers(std::uint8_t modifiers) {
    // MOD_NOREPEAT: a held key presses once, as on the other systems.
    UINT out = MOD_NOREPEAT;
    if (modifiers & builtins::shift) out |= MOD_SHIFT;
    if (modifiers & builtins::control) out |= MOD_CONTROL;
    if (modifiers & builtins::alt) out |= MOD_ALT;
    if (modifiers & builtins::super) out |= MOD_WIN;
    return out;
}

namespace {

// Global shortcuts through RegisterHotKey on a message-only window of the UI
// thread, which receives WM_HOTKEY with the id.
class HotKeys {
public:
    ~HotKeys() {
        if (!m_queue) return;
        for (const auto& entry : m_entries) ::UnregisterHotKey(m_queue->window(), entry.id);
    }

    Status grab(const Shortcut& shortcut, std::function<void()> pressed) {
        auto ready = prepare();
        if (!ready) return ready;
        auto key = virtual_key(shortcut.key);
        if (!key) return fail("the key " + shortcut.key + " has no Windows key code");
        const int id = next_id();
        if (id == 0) return fail("too many global shortcuts");
        if (!::RegisterHotKey(m_queue->window(), id, hotkey_modifiers(shortcut.modifiers), *key)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
                return fail("the shortcut is already taken by another program");
            return win32_error("cannot register the shortcut", error);
        }
        m_entries.push_back({shortcut.canonical(), id, std::move(pressed)});
        return {};
    }

    Status release(const Shortcut& shortcut) {
        auto it = std::ranges::find(m_entries, shortcut.canonical(), &Entry::canonical);
        if (it == m_entries.end()) return {};
        ::UnregisterHotKey(m_queue->window(), it->id);
        m_entries.erase(it);
        return {};
    }

private:
    struct Entry {
        std::string canonical;
        int id = 0;
        std::function<void()> pressed;
    };

    Status prepare() {
        if (m_queue) return {};
        auto queue = UiQueue::create();
        if (!queue) return std::unexpected(queue.error());
        m_queue = std::move(*queue);
        m_queue->on_message([this](UINT message, WPARAM wparam, LPARAM) {
            if (message != WM_HOTKEY) return false;
            pressed(static_cast<int>(wparam));
            return true;
        });
        return {};
    }

    void pressed(int id) {
        auto it = std::ranges::find(m_entries, id, &Entry::id);
        if (it == m_entries.end()) return;
        auto handler = it->pressed;  // the handler may release this very entry
        handler();
    }

    int next_id() const {
        for (int id = first_hotkey_id; id <= last_hotkey_id; ++id)
            if (std::ranges::find(m_entries, id, &Entry::id) == m_entries.end()) return id;
        return 0;
    }

    std::shared_ptr<UiQueue> m_queue;  // made on first use, on the UI thread
    std::vector<Entry> m_entries;
};

class Win32Desktop final : public builtins::NativeDesktop<HotKeys> {
public:
    void message(const std::shared_ptr<Window>& parent, DialogRequest request, std::function<void()> done) override {
        // Page calls arrive inside a web view callback, where a modal loop
        // would stall the runtime: the box is shown from the message loop.
        later([weak = std::weak_ptr<Window>(parent), request = std::move(request), done = std::move(done)] {
            if (auto shown =
                    show_message(owner_of(weak.lock()), request.title, request.message, box_icon(request.kind));
                !shown)
                log::warn(log_target, "{}", shown.error().chain());
            done();
        });
    }

    void ask(const std::shared_ptr<Window>& parent, DialogRequest request, std::function<void(Answer)> done) override {
        later([weak = std::weak_ptr<Window>(parent), request = std::move(request), done = std::move(done)] {
            auto answer = ask_yes_no(owner_of(weak.lock()), request.title, request.message);
            if (!answer) log::warn(log_target, "{}", answer.error().chain());
            done(answer.value_or(Answer::no));
        });
    }

    Status open_link(const std::string& link) override {
        // The validated link as the document to open: the shell starts its
        // default handler (browser, mail client, dialer) with it, and runs
        // no command line of ours.
        const auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", wide(link).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result <= 32) return win32_error("Failed to open the link", static_cast<DWORD>(result));
        log::info(log_target, "opened a link with the default handler");
        return {};
    }

    std::optional<Theme> theme() const override {
        // The apps' colour mode of Settings > Personalization > Colors.
        DWORD light = 1;
        DWORD size = sizeof light;
        if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return light == 0 ? Theme::dark : Theme::light;
    }

private:
    // Runs task from the message loop, through a queue of the UI thread
    // made on first use (every Desktop call is on the UI thread).
    void later(std::function<void()> task) {
        if (!m_queue) {
            auto queue = UiQueue::create();
            if (!queue) {
                log::error(log_target, "{}", queue.error().chain());
                task();  // better a box shown too early than none
                return;
            }
            m_queue = std::move(*queue);
        }
        m_queue->post(std::move(task));
    }

    std::shared_ptr<UiQueue> m_queue;
};

}  // namespace

std::shared_ptr<builtins::Desktop> make_builtins_desktop() { return std::make_shared<Win32Desktop>(); }

}  // namespace tarnwick::host::win32
