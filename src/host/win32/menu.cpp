/*
 * Builds a Win32 menu bar from the host's Menu and keeps a map from command ids back to actions.
 * MenuBar::build has a Builder walk the entries recursively, filling the HMENU tree and the map
 * together, and action later looks up the id of a WM_COMMAND. The menu belongs to the MenuBar
 * until attach hands it to a window; m_attached records which of the two must destroy it.
 */
#include "host/win32/menu.hpp"

#include "host/win32/strings.hpp"

#include <utility>

namespace tarnwick::host::win32 {
namespace {

// Command ids: standard items by kind (an item that appears twice, such as
// Close, shares its id), custom items in order after them.
constexpr UINT standard_base = 100;
constexpr UINT custom_base = 1000;

// A submenu's title without a marked access key gets its first letter, so
// that Alt+F opens File as Windows users expect.
std::string with_mnemonic(const std::string& title) {
    // An ampersand anywhere counts as a marked key. "File" becomes "&File", while "E&xit" stays as
    // it is.
    if (title.empty() || title.find('&') != std::string::npos) return title;
    return "&" + title;
}

// One Builder serves the whole bar, so next_custom runs on through nested submenus and custom ids
// stay distinct: 1000, 1001 and so on.
struct Builder {
    std::map<UINT, MenuAction>& actions;
    UINT next_custom = custom_base;

    Status append(HMENU parent, const MenuEntry& entry) {
        if (const auto* standard = std::get_if<StandardItem>(&entry)) {
            if (*standard == StandardItem::separator) {
                if (!::AppendMenuW(parent, MF_SEPARATOR, 0, nullptr)) return last_error("cannot build the menu");
                return {};
            }
            const UINT id = standard_base + static_cast<UINT>(*standard);
            actions[id] = *standard;
            return item(parent, id, standard_item_label(*standard));
        }
        if (const auto* custom = std::get_if<CustomItem>(&entry)) {
            const UINT id = next_custom++;
            actions[id] = custom->id;
            std::string label = custom->label;
            // A tab in the label means that it brings its own shortcut text, and a second one is
            // not added.
            if (!custom->accelerator.empty() && label.find('\t') == std::string::npos)
                label += "\t" + custom->accelerator;
            return item(parent, id, label);
        }
        const auto& sub = std::get<Submenu>(entry);
        HMENU popup = ::CreatePopupMenu();
        if (!popup) return last_error("cannot build the menu");
        // The popup is filled before it joins its parent. Until then nothing else owns it, so each
        // failure has to destroy it here, along with the submenus already inside it.
        for (const auto& child : sub.entries) {
            if (auto added = append(popup, child); !added) {
                ::DestroyMenu(popup);
                return added;
            }
        }
        if (!::AppendMenuW(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                           wide(with_mnemonic(sub.title)).c_str())) {
            ::DestroyMenu(popup);
            return last_error("cannot build the menu");
        }
        return {};
    }

    static Status item(HMENU parent, UINT id, const std::string& label) {
        if (!::AppendMenuW(parent, MF_STRING, id, wide(label).c_str())) return last_error("cannot build the menu");
        return {};
    }
};

}  // namespace

Result<MenuBar> MenuBar::build(const Menu& menu) {
    MenuBar bar;
    bar.m_menu = ::CreateMenu();
    if (!bar.m_menu) return last_error("cannot create the menu bar");
    Builder builder{bar.m_actions};
    for (const auto& submenu : menu.submenus) {
        // On failure the destructor of bar destroys the partly built menu, which is not attached
        // yet.
        if (auto added = builder.append(bar.m_menu, MenuEntry(submenu)); !added) return std::unexpected(added.error());
    }
    return bar;
}

// The source is left with no menu and not attached, so its destructor destroys nothing.
MenuBar::MenuBar(MenuBar&& other) noexcept
    : m_menu(std::exchange(other.m_menu, nullptr)),
      m_attached(std::exchange(other.m_attached, false)),
      m_actions(std::move(other.m_actions)) {}

MenuBar& MenuBar::operator=(MenuBar&& other) noexcept {
    if (this != &other) {
        if (m_menu && !m_attached) ::DestroyMenu(m_menu);
        m_menu = std::exchange(other.m_menu, nullptr);
        m_attached = std::exchange(other.m_attached, false);
        m_actions = std::move(other.m_actions);
    }
    return *this;
}

MenuBar::~MenuBar() {
    if (m_menu && !m_attached) ::DestroyMenu(m_menu);
}

// With no menu, or one already attached, this succeeds and does nothing.
Status MenuBar::attach(HWND window) {
    if (!m_menu || m_attached) return {};
    if (!::SetMenu(window, m_menu)) return last_error("cannot attach the menu bar");
    m_attached = true;
    return {};
}

// Once the window has let go of the menu, this object owns it again and may attach it anew.
void MenuBar::detach(HWND window) {
    if (!m_menu || !m_attached) return;
    ::SetMenu(window, nullptr);
    m_attached = false;
}

// The handle is forgotten, not destroyed, because it died with the window. A menu that was not
// attached stays owned here.
void MenuBar::window_gone() {
    if (m_attached) m_menu = nullptr;
    m_attached = false;
}

std::optional<MenuAction> MenuBar::action(UINT id) const {
    auto it = m_actions.find(id);
    if (it == m_actions.end()) return std::nullopt;
    return it->second;
}

}  // namespace tarnwick::host::win32
