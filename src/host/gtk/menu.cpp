/*
 * Turns the host's menu description into a tree of GTK widgets. build_menu_bar sends each
 * top-level menu through build_entry, which makes one widget per entry and, for a submenu, goes
 * back through append_entries for its contents, so nesting may be of any depth. Labels pass
 * through to_mnemonic on the way, and shortcuts are parsed only to be displayed. Each new widget
 * has a floating reference that the shell or item it is put into takes over, so nothing is
 * unreferenced here.
 */
#include "host/gtk/menu.hpp"

#include "host/gtk/gobject.hpp"

#include <variant>

namespace tarnwick::host::gtk {
namespace {

struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers{};
};

// "Ctrl+Shift+S", "Alt+F4" -> key and modifiers; key 0 when unreadable.
Accelerator parse_accelerator(std::string_view text) {
    Accelerator accel;
    // Takes one part per pass. "Ctrl++" first yields "Ctrl" and leaves "+", which the check below
    // then treats as the last part, the key. Empty text never enters the loop and gives key 0.
    while (!text.empty()) {
        auto plus = text.find('+');
        // A trailing "+" is the plus key itself ("Ctrl++").
        if (plus == 0 && text.size() == 1) plus = std::string_view::npos;
        std::string part(text.substr(0, plus));
        text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
        if (plus == std::string_view::npos) {
            // The cast keeps a byte above 127 from being sign-extended into a huge code point
            // where char is signed.
            accel.key = part.size() == 1 ? gdk_unicode_to_keyval(static_cast<guchar>(part[0]))
                                         : gdk_keyval_from_name(part.c_str());
            // GDK reports an unknown key name as VoidSymbol; mapping it to 0 leaves callers a
            // single value to test.
            if (accel.key == GDK_KEY_VoidSymbol) accel.key = 0;
            // "S" and "s" give the same key, so Shift comes only from the modifiers.
            accel.key = gdk_keyval_to_lower(accel.key);
        } else if (part == "Ctrl" || part == "Control" || part == "CmdOrCtrl" || part == "CommandOrControl") {
            accel.modifiers = static_cast<GdkModifierType>(accel.modifiers | GDK_CONTROL_MASK);
        } else if (part == "Alt" || part == "Option") {
            accel.modifiers = static_cast<GdkModifierType>(accel.modifiers | GDK_MOD1_MASK);
        } else if (part == "Shift") {
            accel.modifiers = static_cast<GdkModifierType>(accel.modifiers | GDK_SHIFT_MASK);
        } else if (part == "Super" || part == "Meta" || part == "Cmd" || part == "Command") {
            accel.modifiers = static_cast<GdkModifierType>(accel.modifiers | GDK_SUPER_MASK);
        }
    }
    return accel;
}

// An item whose label shows the shortcut beside it. The shortcut is only
// shown, not bound: the page keeps its own keys (Ctrl+C in a text field
// copies through the web view either way), as on the platform whose menu
// this mirrors.
GtkWidget* labelled_item(std::string_view label, std::string_view accelerator) {
    std::string text(label);
    std::string shortcut(accelerator);
    // A label may carry its own shortcut, as in "Open\tCtrl+O". An explicit accelerator wins over
    // it, but the tab and what follows are cut either way, before the label is converted.
    if (auto tab = text.find('\t'); tab != std::string::npos) {
        if (shortcut.empty()) shortcut = text.substr(tab + 1);
        text.erase(tab);
    }
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(to_mnemonic(text).c_str());
    if (!shortcut.empty()) {
        Accelerator accel = parse_accelerator(shortcut);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
        if (accel.key != 0 && GTK_IS_ACCEL_LABEL(child))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), accel.key, accel.modifiers);
    }
    return item;
}

// Declared ahead because it and build_entry call each other.
void append_entries(GtkWidget* menu_shell, const std::vector<MenuEntry>& entries, const MenuActions& actions);

GtkWidget* build_entry(const MenuEntry& entry, const MenuActions& actions) {
    if (const auto* standard = std::get_if<StandardItem>(&entry)) {
        if (*standard == StandardItem::separator) return gtk_separator_menu_item_new();
        GtkWidget* item = labelled_item(standard_item_label(*standard), {});
        // The handler holds copies of the item and the callback, since it runs long after the
        // entry and actions passed in may be gone.
        connect<void(GtkMenuItem*)>(item, "activate",
                                    [item = *standard, act = actions.standard](GtkMenuItem*) { act(item); });
        return item;
    }
    if (const auto* custom = std::get_if<CustomItem>(&entry)) {
        GtkWidget* item = labelled_item(custom->label, custom->accelerator);
        connect<void(GtkMenuItem*)>(item, "activate",
                                    [id = custom->id, act = actions.custom](GtkMenuItem*) { act(id); });
        return item;
    }
    const auto& sub = std::get<Submenu>(entry);
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(to_mnemonic(sub.title).c_str());
    GtkWidget* menu = gtk_menu_new();
    append_entries(menu, sub.entries, actions);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    return item;
}

void append_entries(GtkWidget* menu_shell, const std::vector<MenuEntry>& entries, const MenuActions& actions) {
    for (const auto& entry : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu_shell), build_entry(entry, actions));
}

}  // namespace

std::string to_mnemonic(std::string_view label) {
    std::string out;
    out.reserve(label.size() + 2);
    // "&Save && a_b" becomes "_Save & a__b": a pair of "&" is consumed together, so its second
    // half cannot start a mnemonic.
    for (std::size_t i = 0; i < label.size(); ++i) {
        char c = label[i];
        if (c == '&') {
            if (i + 1 < label.size() && label[i + 1] == '&') {
                out.push_back('&');
                ++i;
            } else {
                out.push_back('_');
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

GtkWidget* build_menu_bar(const Menu& menu, const MenuActions& actions) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& submenu : menu.submenus) gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_entry(submenu, actions));
    return bar;
}

}  // namespace tarnwick::host::gtk
