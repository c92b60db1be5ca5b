#include "platform/autostart.hpp"

#include "platform/atomic_file.hpp"
#include "platform/private_dirs.hpp"
#include "platform/user_dirs.hpp"

#include <glib.h>

#include <memory>

namespace tarnwick::platform {
namespace {

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};

constexpr const char* group = G_KEY_FILE_DESKTOP_GROUP;

// One argument of an Exec line: always quoted, with the four characters that
// stay special inside quotes escaped, and "%" doubled so it is no field code.
// The key file then escapes backslashes once more as a string value, which is
// how the Desktop Entry rules want a literal backslash written.
std::string exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

std::string exec_line(const AutostartEntry& entry) {
    std::string line = exec_argument(entry.program.string());
    for (const auto& argument : entry.args) line += " " + exec_argument(argument);
    return line;
}

// The page sees the system's own text ("Permission denied").
std::unexpected<Error> system_error(std::error_code code) {
    Error error(code.message());
    error.code = code;
    return std::unexpected(std::move(error));
}

class DesktopEntryAutostart final : public Autostart {
public:
    explicit DesktopEntryAutostart(AutostartEntry entry) : m_entry(std::move(entry)) {}

    Status enable() override {
        if (m_entry.program.empty()) return std::unexpected(Error("the program's own file is not known"));
        auto folder = autostart_dir();
        if (!folder) return system_error(folder.error());
        if (auto created = create_private_dirs(*folder); !created) return system_error(created.error());

        KeyFile file(g_key_file_new());
        g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
        g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME, m_entry.name.c_str());
        g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec_line(m_entry).c_str());
        g_key_file_set_boolean(file.get(), group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
        g_key_file_set_boolean(file.get(), group, "X-GNOME-Autostart-enabled", TRUE);
        gsize length = 0;
        std::unique_ptr<char, GFree> text(g_key_file_to_data(file.get(), &length, nullptr));
        // The session starts what the entry names, so the entry is readable
        // as desktop entries are; only the user may change it.
        if (auto written =
                replace_file_atomically(path(*folder), std::string_view(text.get(), length), FileReaders::everyone);
            !written)
            return system_error(written.error());
        return {};
    }

    Status disable() override {
        auto folder = autostart_dir();
        if (!folder) return system_error(folder.error());
        std::error_code ec;
        std::filesystem::remove(path(*folder), ec);  // false without error when there is none
        if (ec) return system_error(ec);
        return {};
    }

    bool is_enabled() const override {
        auto folder = autostart_dir();
        if (!folder) return false;
        KeyFile file(g_key_file_new());
        // A file that is missing or no valid desktop entry starts nothing.
        if (!g_key_file_load_from_file(file.get(), path(*folder).c_str(), G_KEY_FILE_NONE, nullptr)) return false;
        if (!g_key_file_has_group(file.get(), group)) return false;
        if (!starts_this_program(file.get())) return false;
        return !flag_is(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN, true) &&
               !flag_is(file.get(), "X-GNOME-Autostart-enabled", false);
    }

private:
    [[nodiscard]] std::filesystem::path path(const std::filesystem::path& folder) const {
        return folder / (m_entry.identifier + ".desktop");
    }

    // Whether the entry's Exec line runs this program: its first word, split
    // by the shell rules as launchers split it, with "%%" read as "%". An
    // entry cut short (a write that was interrupted, a quote left open)
    // starts nothing or something else.
    bool starts_this_program(GKeyFile* file) const {
        std::unique_ptr<char, GFree> exec(g_key_file_get_string(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
        if (!exec) return false;
        gchar** argv = nullptr;
        if (!g_shell_parse_argv(exec.get(), nullptr, &argv, nullptr)) return false;
        std::string first = argv[0];
        g_strfreev(argv);
        for (auto at = first.find("%%"); at != std::string::npos; at = first.find("%%", at + 1)) first.erase(at, 1);
        return first == m_entry.program.string();
    }

    // True when the key is present, reads as a boolean, and has this value.
    static bool flag_is(GKeyFile* file, const char* key, bool value) {
        GError* error = nullptr;
        const gboolean read = g_key_file_get_boolean(file, group, key, &error);
        if (error) {
            g_error_free(error);
            return false;
        }
        return (read != FALSE) == value;
    }

    AutostartEntry m_entry;
};

}  // namespace

std::unique_ptr<Autostart> native_autostart(AutostartEntry entry) {
    return std::make_unique<DesktopEntryAutostart>(std::move(entry));
}

}  // namespace tarnwick::platform
