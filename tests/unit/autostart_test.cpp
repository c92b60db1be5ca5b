// Start at login on Linux: the XDG autostart entry the facility writes, how
// a desktop's switch-off is read, and the page commands.

#include "platform/autostart.hpp"
#include "desktop/autostart/autostart_facility.hpp"

#include "embedded_config.hpp"
#include "host/headless/headless_app.hpp"
#include "support/temp_dir.hpp"
#include "support/umask.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnwick::desktop::autostart {
namespace {

namespace fs = std::filesystem;

// A temporary XDG_CONFIG_HOME for the test's duration.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_root / "config");
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_old = old;
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    }
    void TearDown() override { m_old ? ::setenv("XDG_CONFIG_HOME", m_old->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME"); }

    // An executable file at root/relative, as a launcher wants one.
    fs::path program(const std::string& relative) {
        auto path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    [[nodiscard]] fs::path entry_file() const {
        // The file name is the identifier passed in entry_for() with ".desktop" added, so the two
        // must change together.
        return m_root / "config" / "autostart" / "com.quenfall.tarnwick.desktop";
    }
    // Gives an empty string when there is no entry.
    [[nodiscard]] std::string entry_text() const {
        std::ifstream in(entry_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::unique_ptr<platform::Autostart> entry_for(const fs::path& program) {
        return platform::native_autostart({"Tarnwick", "com.quenfall.tarnwick", program, {}});
    }

    test::TempDir m_dir;
    fs::path m_root = m_dir.path();
    std::optional<std::string> m_old;
};

// The arguments a launcher runs from the entry: the Exec value read as a
// string, split by the shell rules, "%%" read as "%".
std::vector<std::string> launched_argv(const fs::path& file) {
    GKeyFile* key_file = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_file(key_file, file.c_str(), G_KEY_FILE_NONE, nullptr));
    // Undoes the key file's own escapes, the outermost layer; the shell quoting and the doubled
    // percent signs are undone after it, in that order. The result is a copy, so the key file can
    // be freed next.
    gchar* exec = g_key_file_get_string(key_file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    g_key_file_free(key_file);
    std::vector<std::string> out;
    gchar** argv = nullptr;
    // With no Exec key or a value the shell rules reject, argv stays null, the result is empty,
    // and both frees below accept null.
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
        for (gchar** arg = argv; *arg; ++arg) {
            std::string text = *arg;
            // The search goes on after the percent sign that was kept, so each pair is read once:
            // "%%%%" becomes "%%", not "%".
            for (std::size_t at = text.find("%%"); at != std::string::npos; at = text.find("%%", at + 1))
                text.erase(at, 1);
            out.push_back(text);
        }
    }
    g_strfreev(argv);
    g_free(exec);
    return out;
}

TEST_F(AutostartTest, EnableWritesAnEntryThatStartsTheProgramEvenWithASpaceInItsPath) {
    const auto path = program("My Apps/tarnwick");
    auto entry = entry_for(path);
    EXPECT_FALSE(entry->is_enabled());
    ASSERT_TRUE(entry->enable());
    EXPECT_TRUE(entry->is_enabled());
    EXPECT_EQ(entry_text(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tarnwick\n"
              "Exec=\"" +
                  path.string() +
                  "\"\n"
                  "Terminal=false\n"
                  "X-GNOME-Autostart-enabled=true\n");
    // GLib's own reading of desktop entries accepts it (it finds the
    // program), and a launcher runs exactly that path.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry_file().c_str());
    ASSERT_NE(info, nullptr);
    g_object_unref(info);
    EXPECT_EQ(launched_argv(entry_file()), std::vector<std::string>{path.string()});
    // The desktop's own validator finds nothing to say about it.
    std::string said;
    int status = -1;
    if (FILE* out = ::popen(("desktop-file-validate '" + entry_file().string() + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out)) said += buffer;
        status = ::pclose(out);
    }
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");

    ASSERT_TRUE(entry->disable());
    EXPECT_FALSE(fs::exists(entry_file()));
    EXPECT_FALSE(entry->is_enabled());
    EXPECT_TRUE(entry->disable());  // nothing left to remove is no error
}

TEST_F(AutostartTest, UnderAnOpenUmaskTheFoldersArePrivateAndTheEntryOnlyReadable) {
    // A configuration folder that does not exist yet: every folder on the
    // way is made here.
    ::setenv("XDG_CONFIG_HOME", (m_root / "config" / "fresh").c_str(), 1);
    const tarnwick::testing::ScopedUmask open_umask(0);
    ASSERT_TRUE(entry_for(program("bin/tarnwick"))->enable());
    using tarnwick::testing::mode_of;
    EXPECT_EQ(mode_of((m_root / "config" / "fresh").c_str()), 0700u);
    EXPECT_EQ(mode_of((m_root / "config" / "fresh" / "autostart").c_str()), 0700u);
    EXPECT_EQ(mode_of((m_root / "config" / "fresh" / "autostart" / "com.quenfall.tarnwick.desktop").c_str()), 0644u);
}

TEST_F(AutostartTest, ExecEscapesWhatTheShellRulesReserve) {
    const auto path = program("we\"ird $HOME `x` back\\slash 100%/tarnwick");
    ASSERT_TRUE(entry_for(path)->enable());
    // Compares what a launcher would run rather than the escaped text, so the quote, dollar sign,
    // backticks, backslash and percent sign must each survive both writing and reading.
    EXPECT_EQ(launched_argv(entry_file()), std::vector<std::string>{path.string()});
}

TEST_F(AutostartTest, OnlyAnEntryThatStartsThisProgramAndIsNotSwitchedOffIsEnabled) {
    const auto path = program("tarnwick");
    auto entry = entry_for(path);
    struct Case {
        const char* what;
        std::string text;
        bool enabled;
    };
    const std::string head = "[Desktop Entry]\nType=Application\nName=Tarnwick\n";
    const std::string exec = "Exec=\"" + path.string() + "\"\n";
    const std::string text = head + exec;
    const Case cases[] = {
        {"plain", text, true},
        {"unquoted, with an argument", head + "Exec=" + path.string() + " --minimized\n", true},
        {"Hidden=true", text + "Hidden=true\n", false},
        {"Hidden=false", text + "Hidden=false\n", true},
        {"X-GNOME-Autostart-enabled=false", text + "X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true", text + "X-GNOME-Autostart-enabled=true\n", true},
        // A write cut short: the entry starts nothing, or something else.
        {"Exec cut in its quotes", head + exec.substr(0, exec.size() - 5) + "\n", false},
        {"Exec cut after the quotes", head + "Exec=" + path.parent_path().string() + "\n", false},
        {"Exec empty", head + "Exec=\n", false},
        {"no Exec", head, false},
        {"another program", head + "Exec=/usr/bin/tarnwick\n", false},
        {"no desktop entry group", "[Other]\n" + exec, false},
        {"not a key file", "this is not a desktop entry\n", false},
    };
    fs::create_directories(entry_file().parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(entry_file()) << c.text;
        EXPECT_EQ(entry->is_enabled(), c.enabled);
    }
    // Enabling again replaces the switched-off entry.
    ASSERT_TRUE(entry->enable());
    EXPECT_TRUE(entry->is_enabled());
}

TEST_F(AutostartTest, PageCommands) {
    auto app = host::headless::HeadlessApp::build(
        host::AppBuilder().facility(autostart_facility(entry_for(program("tarnwick")))).build(),
        *host::make_context(config::embedded_config()));
    ASSERT_TRUE(app);
    auto call = [&](std::string_view command) {
        auto outcome = (*app)->invoke("main", "http://127.0.0.1:1420/", "autostart/" + std::string(command));
        EXPECT_TRUE(outcome.completed);
        // Folds both outcomes into one string: a success as JSON, so a command without a value
        // gives "null", and a failure as its text after "rejected: ".
        return outcome.ok ? json::serialize(outcome.value) : "rejected: " + std::string(outcome.value.as_string());
    };
    EXPECT_EQ(call("is_enabled"), "false");
    EXPECT_EQ(call("enable"), "null");
    EXPECT_EQ(call("is_enabled"), "true");
    EXPECT_EQ(call("disable"), "null");
    EXPECT_EQ(call("is_enabled"), "false");
    // The message names the command without its "autostart/" prefix.
    EXPECT_EQ(call("toggle"), "rejected: command toggle not found");

    // The system's own text reaches the page: here the autostart folder
    // cannot be made because a file stands in its place.
    fs::remove_all(m_root / "config" / "autostart");
    // The folder left by the earlier enable has to go first, since a file cannot be created under
    // the name of an existing folder.
    std::ofstream(m_root / "config" / "autostart") << "";
    // The expected text is taken from the same error code instead of being spelled out, as its
    // wording belongs to the system.
    EXPECT_EQ(call("enable"), "rejected: " + std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace
}  // namespace tarnwick::desktop::autostart
