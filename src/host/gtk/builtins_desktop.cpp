#include "host/gtk/builtins_desktop.hpp"

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "host/builtins/native_desktop.hpp"
#include "host/gtk/dialogs.hpp"
#include "host/gtk/gobject.hpp"
#include "host/gtk/window.hpp"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
// Xlib's macro would rename our status type below.
#undef Status

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace tarnwick::host::gtk {
namespace {

using builtins::DialogKind;
using builtins::DialogRequest;
using builtins::Shortcut;
using builtins::Theme;

constexpr std::string_view log_target = "tarnwick::host::gtk::builtins";

// The GtkWindow that shows window, to own a dialog; null when the window is
// gone (the box then has no owner).
GtkWindow* parent_of(const std::shared_ptr<Window>& window) {
    // The cast gives null both for an empty pointer and for a window of another type.
    auto web = std::dynamic_pointer_cast<WebWindow>(window);
    return web ? web->gtk_window() : nullptr;
}

GtkMessageType message_type(DialogKind kind) {
    switch (kind) {
        case DialogKind::info: return GTK_MESSAGE_INFO;
        case DialogKind::warning: return GTK_MESSAGE_WARNING;
        case DialogKind::error: return GTK_MESSAGE_ERROR;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind is not handled.
    return GTK_MESSAGE_INFO;
}

// The X keysym name of a shortcut key (host/builtins/shortcut.hpp names).
std::string keysym_name(const std::string& key) {
    // Keysym names are case-sensitive, so the spelling on the right must be exact: "BackSpace",
    // not "Backspace".
    static const std::map<std::string, std::string, std::less<>> names{
        {"Space", "space"},
        {"Enter", "Return"},
        {"Tab", "Tab"},
        {"Escape", "Escape"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"Plus", "plus"},
        {"PrintScreen", "Print"},
        {"CapsLock", "Caps_Lock"},
        {"NumLock", "Num_Lock"},
        {"=", "equal"},
        {"-", "minus"},
        {",", "comma"},
        {".", "period"},
        {"/", "slash"},
        {";", "semicolon"},
        {"'", "apostrophe"},
        {"[", "bracketleft"},
        {"]", "bracketright"},
        {"\\", "backslash"},
        {"`", "grave"},
    };
    if (auto it = names.find(key); it != names.end()) return it->second;
    // Letters use the unshifted symbol, and Shift travels in the modifier mask instead: "A"
    // becomes "a", while "Enter" was already mapped to "Return" above and "F5" falls through
    // unchanged.
    if (key.size() == 1 && ascii::is_alpha(key[0])) return ascii::to_lower(key);
    return key;  // digits and F1..F24 are their own names
}

// Translates our modifier bits to X ones, taking Mod1 as Alt and Mod4 as Super, the usual X
// assignment. Control with Shift gives 4 | 1 = 5.
unsigned x_modifiers(std::uint8_t modifiers) {
    unsigned mask = 0;
    if (modifiers & builtins::shift) mask |= ShiftMask;
    if (modifiers & builtins::control) mask |= ControlMask;
    if (modifiers & builtins::alt) mask |= Mod1Mask;
    if (modifiers & builtins::super) mask |= Mod4Mask;
    return mask;
}

// Caps Lock and Num Lock must not stop a shortcut: each grab is made for
// every combination of the two.
constexpr unsigned lock_masks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// The modifiers that tell shortcuts apart. Masking an event's state with them drops the lock keys
// and mouse buttons: Control with Num Lock on is 4 | 16 = 20, which masks to 4.
constexpr unsigned relevant_masks = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Grabs of keys on the X server's root window, made with Xlib itself: GDK
// wraps no key grab. Errors are caught with GDK's error trap.
class KeyGrabs {
public:
    // The filter was registered with a raw pointer to this object, so it must be removed before
    // the object goes. If no grab ever got through prepare, GDK is not touched.
    ~KeyGrabs() {
        if (m_filter_installed) gdk_window_remove_filter(nullptr, &KeyGrabs::filter, this);
    }

    // Takes the shortcut for the whole display, or reports why not. An entry is stored only after
    // the server has accepted every grab, so a failed call leaves nothing for the filter to match.
    Status grab(const Shortcut& shortcut, std::function<void()> pressed) {
        auto ready = prepare();
        if (!ready) return ready;
        auto keycodes = keycodes_of(shortcut);
        if (!keycodes) return std::unexpected(keycodes.error());
        const unsigned mods = x_modifiers(shortcut.modifiers);
        // X reports errors asynchronously. The trap collects them, and popping it waits for the
        // server, so one check after the loop covers all the grabs.
        gdk_x11_display_error_trap_push(m_display);
        for (int keycode : *keycodes)
            for (unsigned lock : lock_masks)
                XGrabKey(m_xdisplay, keycode, mods | lock, m_root, False, GrabModeAsync, GrabModeAsync);
        if (int error = gdk_x11_display_error_trap_pop(m_display); error != 0) {
            // Some combinations may have been granted before one was refused; give those back too.
            ungrab_keys(*keycodes, mods);
            // BadAccess (10): another client holds the combination.
            return fail(error == 10 ? "the shortcut is already taken by another program"
                                    : "the X server refused the grab (error " + std::to_string(error) + ")");
        }
        m_entries.push_back({shortcut.canonical(), *keycodes, mods, std::move(pressed)});
        return {};
    }

    // Undoes a grab with the keycodes and mask stored when it was made, so a keyboard layout
    // change in between does not matter. Releasing a shortcut that is not held succeeds.
    Status release(const Shortcut& shortcut) {
        auto it = std::ranges::find(m_entries, shortcut.canonical(), &Entry::canonical);
        if (it == m_entries.end()) return {};
        ungrab_keys(it->keycodes, it->mods);
        m_entries.erase(it);
        return {};
    }

private:
    // One held shortcut, with what is needed to recognise its key press and to release it.
    struct Entry {
        std::string canonical;
        std::vector<int> keycodes;
        unsigned mods = 0;
        std::function<void()> pressed;
    };

    // Runs its setup once, with m_xdisplay as the mark that it is done. A failure leaves that
    // null, so the next grab tries again.
    Status prepare() {
        if (m_xdisplay) return {};
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("global shortcuts need an X11 display");
        m_display = display;
        m_xdisplay = gdk_x11_display_get_xdisplay(display);
        m_root = gdk_x11_get_default_root_xwindow();
        // A null window means events for every window, which the root window's key presses need.
        gdk_window_add_filter(nullptr, &KeyGrabs::filter, this);
        m_filter_installed = true;
        return {};
    }

    // Finds the physical keys that produce the shortcut's symbol under the current keyboard
    // mapping.
    Result<std::vector<int>> keycodes_of(const Shortcut& shortcut) const {
        guint keyval = gdk_keyval_from_name(keysym_name(shortcut.key).c_str());
        if (keyval == GDK_KEY_VoidSymbol) return fail("the key " + shortcut.key + " has no X key symbol");
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        std::vector<int> keycodes;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(m_display), keyval, &keys, &count)) {
            for (gint i = 0; i < count; ++i) {
                int keycode = static_cast<int>(keys[i].keycode);
                // The keymap lists a key once per layout group and shift level, so the same
                // keycode can come up repeatedly; keycode 38 listed twice is stored once.
                if (std::ranges::find(keycodes, keycode) == keycodes.end()) keycodes.push_back(keycode);
            }
            g_free(keys);
        }
        // Without this check, grab would succeed for a key that can never be pressed.
        if (keycodes.empty()) return fail("the key " + shortcut.key + " is not on this keyboard");
        return keycodes;
    }

    // Must cover the same lock combinations as grab, or a leftover one would go on taking the key.
    void ungrab_keys(const std::vector<int>& keycodes, unsigned mods) {
        gdk_x11_display_error_trap_push(m_display);
        for (int keycode : keycodes)
            for (unsigned lock : lock_masks) XUngrabKey(m_xdisplay, keycode, mods | lock, m_root);
        gdk_x11_display_error_trap_pop_ignored(m_display);
    }

    // Sees every X event before GDK does; takes the key presses of our grabs.
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<KeyGrabs*>(data);
        auto* event = static_cast<XEvent*>(native);
        // Grabbed presses are reported on the root window itself; other events, including typing
        // in our own windows, go on to GDK.
        if (event->type != KeyPress || event->xkey.root != self->m_root || event->xkey.window != self->m_root)
            return GDK_FILTER_CONTINUE;
        const int keycode = static_cast<int>(event->xkey.keycode);
        const unsigned mods = event->xkey.state & relevant_masks;
        for (const auto& entry : self->m_entries) {
            // Both the modifiers and the keycode must match, so Control+Shift+A does not trigger a
            // shortcut for Control+A.
            if (entry.mods != mods || std::ranges::find(entry.keycodes, keycode) == entry.keycodes.end()) continue;
            auto pressed = entry.pressed;  // the handler may release this very entry
            pressed();
            // Leave the loop at once: the handler may have changed m_entries, which would make the
            // iterator invalid.
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }

    GdkDisplay* m_display = nullptr;
    // Non-null once prepare has succeeded. The connection belongs to GDK and is not closed here.
    Display* m_xdisplay = nullptr;
    ::Window m_root = 0;
    bool m_filter_installed = false;
    std::vector<Entry> m_entries;
};

class GtkDesktop final : public builtins::NativeDesktop<KeyGrabs> {
public:
    void message(const std::shared_ptr<Window>& parent, DialogRequest request, std::function<void()> done) override {
        // The message goes in as an argument to "%s", so a percent sign in it is shown as text.
        GtkWidget* dialog = gtk_message_dialog_new(
            parent_of(parent), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            message_type(request.kind), GTK_BUTTONS_OK, "%s", request.message.c_str());
        if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        // Answered once: by the button, or by the box going away with its
        // parent.
        auto answer = std::make_shared<std::function<void()>>(std::move(done));
        connect<void(GtkDialog*, gint)>(dialog, "response", [answer](GtkDialog* self, gint) {
            // The callback is emptied before it is called, so the "destroy" signal set off by the
            // next line finds nothing left to run.
            if (auto now = std::exchange(*answer, nullptr)) now();
            gtk_widget_destroy(GTK_WIDGET(self));
        });
        connect<void(GtkWidget*)>(dialog, "destroy", [answer](GtkWidget*) {
            if (auto now = std::exchange(*answer, nullptr)) now();
        });
        gtk_widget_show_all(dialog);
    }

    void ask(const std::shared_ptr<Window>& parent, DialogRequest request, std::function<void(Answer)> done) override {
        ask_yes_no(parent_of(parent), request.title, request.message, std::move(done));
    }

    Status open_link(const std::string& link) override {
        // The desktop's default handler for the link's scheme, through GIO:
        // its own lookup of the handler, or the desktop portal when the
        // program runs in a sandbox. The launch context carries the display
        // and the start-up notification.
        g_object_ptr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(gdk_display_get_default()));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(link.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), &error)) {
            std::string cause = error ? error->message : "unknown error";
            g_clear_error(&error);
            return fail("Failed to open the link: " + cause);
        }
        log::info(log_target, "opened a link with the default handler");
        return {};
    }

    std::optional<Theme> theme() const override {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return std::nullopt;
        gboolean prefer_dark = FALSE;
        gchar* name = nullptr;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
        // GTK_THEME ("Adwaita:dark") overrides the theme of the settings and
        // is not reflected in them.
        const char* forced = g_getenv("GTK_THEME");
        const std::string theme_name = ascii::to_lower(forced && *forced ? forced : (name ? name : ""));
        g_free(name);
        const bool dark_theme = theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
        return prefer_dark || dark_theme || portal_prefers_dark() ? Theme::dark : Theme::light;
    }

private:
    struct VariantUnref {
        void operator()(GVariant* v) const { g_variant_unref(v); }
    };
    using variant_ptr = std::unique_ptr<GVariant, VariantUnref>;

    // How long the theme waits for the settings portal's answer.
    static constexpr int portal_timeout_ms = 500;

    // The desktop's colour-scheme preference, from the settings portal's
    // org.freedesktop.appearance color-scheme (1: prefer dark, 2: prefer
    // light, 0: none). Only a portal that already runs is asked: starting
    // one for this would keep the page waiting.
    static bool portal_prefers_dark() {
        g_object_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!bus) return false;
        // Read, not ReadOne: the portal's first version has only Read, whose
        // value comes wrapped in one more variant.
        variant_ptr reply(g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.Settings", "Read",
            g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, portal_timeout_ms, nullptr, nullptr));
        if (!reply) return false;
        variant_ptr value(g_variant_get_child_value(reply.get(), 0));
        while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT))
            value.reset(g_variant_get_variant(value.get()));
        return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) &&
               g_variant_get_uint32(value.get()) == 1;
    }
};

}  // namespace

std::shared_ptr<builtins::Desktop> make_builtins_desktop() { return std::make_shared<GtkDesktop>(); }

}  // namespace tarnwick::host::gtk
