#pragma once

// The menu bar of a window, from the host's Menu: Win32 reads "&" as the
// access key and shows the text after a tab right-aligned as the shortcut,
// so the labels go in as they are. Standard items are performed by the
// window and produce no menu events; custom items carry their identifier.
//
// UI thread only.

#include "core/error.hpp"
#include "host/menu.hpp"

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tarnwick::host::win32 {

using MenuAction = std::variant<StandardItem, std::string>;  // a standard item, or a custom item's id

class MenuBar {
public:
    MenuBar() = default;
    [[nodiscard]] static Result<MenuBar> build(const Menu& menu);
    MenuBar(MenuBar&& other) noexcept;
    MenuBar& operator=(MenuBar&& other) noexcept;
    ~MenuBar();

    [[nodiscard]] HMENU handle() const { return m_menu; }
    // The window owns the menu while it is attached, and destroys it with
    // itself.
    Status attach(HWND window);
    void detach(HWND window);
    // The window was destroyed, and the attached menu with it.
    void window_gone();

    // What a WM_COMMAND id stands for.
    [[nodiscard]] std::optional<MenuAction> action(UINT id) const;

private:
    HMENU m_menu = nullptr;
    bool m_attached = false;
    std::map<UINT, MenuAction> m_actions;
};

}  // namespace tarnwick::host::win32
