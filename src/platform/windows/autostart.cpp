/*
 * Turns a program's start at login on and off for the current user through two registry values
 * that share the entry's name: the command under the Run key and a binary state under the approval
 * key. Enabling writes the command first and then marks it approved; disabling removes only the
 * command. The entry counts as enabled when the command exists and the state does not veto it. The
 * name and command are built once in the constructor, and each operation opens and closes its own
 * keys.
 */
#include "platform/autostart.hpp"

#include <windows.h>

#include "platform/windows/system_message.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace tarnwick::platform {
namespace {

constexpr const wchar_t* run_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// What the system's start-up manager writes for an enabled entry; a non-zero
// byte among the last eight means the user switched the entry off there.
constexpr std::array<BYTE, 12> approved_enabled = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::size_t approved_tail = 8;

// Registry functions return their error instead of setting the last error, so the status is passed
// in; the result carries both the system's text and the numeric code.
std::unexpected<Error> registry_error(LSTATUS status) {
    Error error(windows::system_message(static_cast<DWORD>(status)));
    error.code = std::error_code(static_cast<int>(status), std::system_category());
    return std::unexpected(std::move(error));
}

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (m_key) ::RegCloseKey(m_key);
    }
    // For passing to a registry open or create call. Use it once per Key: a second open through it
    // would overwrite the first handle without closing it.
    HKEY* out() { return &m_key; }
    [[nodiscard]] HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The value's raw bytes, or nothing when the key or value cannot be read.
std::optional<std::vector<BYTE>> read_value(const wchar_t* key_path, const std::wstring& name, DWORD* type) {
    Key key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD size = 0;
    // The first query has no buffer and yields only the type and the size in bytes; the second
    // fills a buffer of that size. If the value grew in between, the second query fails and the
    // value counts as unreadable.
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

class RegistryAutostart final : public Autostart {
public:
    explicit RegistryAutostart(AutostartEntry entry)
        : m_name(windows::to_wide(entry.name)),
          m_command(command_line(entry)),
          m_program_unknown(entry.program.empty()) {}

    Status enable() override {
        // With an empty program path m_command would still hold an empty pair of quotes, so the
        // flag, not the text, decides whether there is anything to register.
        if (m_program_unknown) return std::unexpected(Error("the program's own file is not known"));
        {
            Key run;
            // The Run key exists on every Windows; creating it when it is
            // missing costs nothing.
            if (auto status = ::RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                                run.out(), nullptr);
                status != ERROR_SUCCESS)
                return registry_error(status);
            // The registry wants a size in bytes with the closing zero included: a command of 20
            // characters gives (20 + 1) * 2 = 42.
            const auto bytes = static_cast<DWORD>((m_command.size() + 1) * sizeof(wchar_t));
            if (auto status = ::RegSetValueExW(run.get(), m_name.c_str(), 0, REG_SZ,
                                               reinterpret_cast<const BYTE*>(m_command.c_str()), bytes);
                status != ERROR_SUCCESS)
                return registry_error(status);
        }
        Key approved;
        const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, approved_key, 0, KEY_SET_VALUE, approved.out());
        // Systems without the start-up manager have no such key.
        if (opened == ERROR_FILE_NOT_FOUND) return {};
        if (opened != ERROR_SUCCESS) return registry_error(opened);
        // Overwrites an existing switched-off mark; without this, is_enabled() would still answer
        // false after a successful enable().
        if (auto status = ::RegSetValueExW(approved.get(), m_name.c_str(), 0, REG_BINARY, approved_enabled.data(),
                                           static_cast<DWORD>(approved_enabled.size()));
            status != ERROR_SUCCESS)
            return registry_error(status);
        return {};
    }

    Status disable() override {
        Key run;
        const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, run.out());
        // A missing key here, or a missing value below, means the entry is already off, so
        // disabling twice succeeds.
        if (opened == ERROR_FILE_NOT_FOUND) return {};
        if (opened != ERROR_SUCCESS) return registry_error(opened);
        const LSTATUS deleted = ::RegDeleteValueW(run.get(), m_name.c_str());
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return registry_error(deleted);
        return {};
    }

    bool is_enabled() const override {
        DWORD type = 0;
        auto run = read_value(run_key, m_name, &type);
        // The approval state alone is not enough: disable() leaves it in place, so the command
        // must exist as well, and as text.
        if (!run || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
        auto approved = read_value(approved_key, m_name, &type);
        // No state, or one too short to hold the eight checked bytes, counts as enabled. For a
        // 12-byte state, bytes 4 to 11 are checked and the first four ignored, so one non-zero
        // byte at index 7 gives false.
        if (!approved || approved->size() < approved_tail) return true;
        return std::all_of(approved->end() - approved_tail, approved->end(), [](BYTE b) { return b == 0; });
    }

private:
    // The program's path in quotes, so that a path with spaces cannot be
    // read as a shorter program ("C:\Program.exe"), then a space and the
    // arguments joined by spaces.
    static std::wstring command_line(const AutostartEntry& entry) {
        std::wstring line = L"\"" + entry.program.wstring() + L"\" ";
        for (std::size_t i = 0; i < entry.args.size(); ++i) {
            if (i) line += L" ";
            line += windows::to_wide(entry.args[i]);
        }
        return line;
    }

    std::wstring m_name;
    std::wstring m_command;
    bool m_program_unknown;
};

}  // namespace

std::unique_ptr<Autostart> native_autostart(AutostartEntry entry) {
    return std::make_unique<RegistryAutostart>(std::move(entry));
}

}  // namespace tarnwick::platform
