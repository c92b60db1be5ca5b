// The desktop facilities' Windows services under wine: the start-at-login
// registry values byte for byte, the atomic state file in the roaming
// folder, and the single-instance hand-over between two processes.

#include "desktop/window_state/state_file.hpp"
#include "desktop/window_state/state_storage.hpp"
#include "platform/atomic_file.hpp"
#include "platform/autostart.hpp"
#include "platform/executable_dir.hpp"
#include "platform/user_dirs.hpp"

#include <windows.h>

#include "desktop_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// These three name the same values as the Windows sign-in list does: the command to run sits under
// Run, the user's on/off choice under StartupApproved\Run, both in the current user's hive and
// both under the one value name.
constexpr const wchar_t* run_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* value_name = L"Tarnwick";

// A value as the registry API reads it back: its type and bytes.
struct RegistryValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
    bool operator==(const RegistryValue&) const = default;
};

// Asks twice: first without a buffer to learn the size, then with one of that size. An absent key
// or value gives nothing, which the tests use as their check for removal. RRF_NOEXPAND keeps
// environment references in the text as they are stored.
std::optional<RegistryValue> read_value(const wchar_t* key, const wchar_t* name) {
    DWORD size = 0;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    RegistryValue value{type, std::vector<BYTE>(size)};
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, value.bytes.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // For string types the first call may report a little more room than the data needs, so the
    // vector is cut to what the second call wrote. Without this a byte for byte comparison could
    // fail on extra zeros.
    value.bytes.resize(size);
    return value;
}

// Returns void because ASSERT_EQ leaves its function with a plain return. A failure here therefore
// ends this helper and marks the test as failed, but the calling test runs on.
void set_binary(const wchar_t* key, const std::vector<BYTE>& bytes) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, value_name, REG_BINARY, bytes.data(),
                                static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

// Each test starts without the program's values; the StartupApproved key
// exists (as on a Windows with the start-up manager) unless a test removes it.
class AutostartRegistry : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    // Runs before and after each test, so values left by an aborted run don't leak in. The deletes
    // ignore their result, since an absent value is the usual case.
    static void clean() {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, value_name);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, approved_key, value_name);
        HKEY key = nullptr;
        // Opens the key if it exists and creates it otherwise, which also puts it back after the
        // test that deletes the whole key.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, approved_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }

    // GoogleTest builds a new fixture for each test, so no test sees another one's entry object.
    // The path contains a space, which makes the quoting in the Run value matter.
    std::unique_ptr<platform::Autostart> m_entry = platform::native_autostart(
        {"Tarnwick", "com.quenfall.tarnwick", fs::path(L"C:\\Program Files\\Tarnwick\\tarnwick.exe"), {}});
};

// Includes the closing zero character, because a REG_SZ value is stored with it: L"ab" becomes (2
// + 1) * 2 = 6 bytes on Windows, where wchar_t has two bytes.
std::vector<BYTE> wide_bytes(const std::wstring& text) {
    const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
    return {p, p + (text.size() + 1) * sizeof(wchar_t)};
}

// Pins the stored form itself and not just the answer of is_enabled(). The quotes around the path
// and the single space after the closing quote are part of the expected text.
TEST_F(AutostartRegistry, EnableWritesBothValuesExactly) {
    EXPECT_FALSE(m_entry->is_enabled());
    ASSERT_TRUE(m_entry->enable());
    EXPECT_EQ(read_value(run_key, value_name),
              (RegistryValue{REG_SZ, wide_bytes(L"\"C:\\Program Files\\Tarnwick\\tarnwick.exe\" ")}));
    EXPECT_EQ(read_value(approved_key, value_name), (RegistryValue{REG_BINARY, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(m_entry->is_enabled());
}

// Shows that only bytes 4 to 11 of a twelve byte value count. {3, 7, 7, 7, 0, ...} has a non-zero
// head and a zero tail and is enabled, while a single 1 at index 11 is enough to switch it off.
TEST_F(AutostartRegistry, StartupApprovedDecidesByItsLastEightBytes) {
    // The Run value has to be there first: without it is_enabled() answers false whatever
    // StartupApproved holds, and the cases would show nothing.
    ASSERT_TRUE(m_entry->enable());
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool enabled;
    };
    const Case cases[] = {
        {"enabled as written", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"switched off in the start-up manager (a time stamp in the tail)",
         {3, 0, 0, 0, 0x5e, 0x1f, 0x6a, 0x2b, 0x8c, 0x4d, 0xd9, 0x01},
         false},
        {"one non-zero byte at the very end", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {"a non-zero head only", {3, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"shorter than eight bytes", {3, 1, 1}, true},
        {"exactly eight zero bytes", {0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole value, so the cases don't depend on their order.
        set_binary(approved_key, c.bytes);
        EXPECT_EQ(m_entry->is_enabled(), c.enabled);
    }
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, approved_key, value_name);
    EXPECT_TRUE(m_entry->is_enabled());  // no StartupApproved value: enabled
}

// After disable() the StartupApproved value still says "enabled", so this also checks that such a
// leftover doesn't count without a Run value.
TEST_F(AutostartRegistry, DisableRemovesTheRunValueOnly) {
    ASSERT_TRUE(m_entry->enable());
    ASSERT_TRUE(m_entry->disable());
    EXPECT_FALSE(read_value(run_key, value_name));
    EXPECT_TRUE(read_value(approved_key, value_name));
    EXPECT_FALSE(m_entry->is_enabled());
    EXPECT_TRUE(m_entry->disable());  // nothing left to remove is no error
}

TEST_F(AutostartRegistry, AMissingStartupApprovedKeyIsNoError) {
    // Deletes the key itself along with its contents, so enable() meets a registry with nowhere to
    // put its second value.
    ASSERT_EQ(::RegDeleteTreeW(HKEY_CURRENT_USER, approved_key), ERROR_SUCCESS);
    ASSERT_TRUE(m_entry->enable());
    EXPECT_TRUE(read_value(run_key, value_name));
    HKEY key = nullptr;
    // enable() has to leave the missing key missing. Creating it would still pass the other checks
    // here, so the absence is tested directly.
    EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, approved_key, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(m_entry->is_enabled());
}

// A value of the right name is not enough: a DWORD can't be a command line, so its mere presence
// must not read as enabled.
TEST_F(AutostartRegistry, ARunValueThatIsNoStringIsNotEnabled) {
    const DWORD number = 1;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, run_key, value_name, REG_DWORD, &number, sizeof number),
              ERROR_SUCCESS);
    EXPECT_FALSE(m_entry->is_enabled());
}

// Binary mode keeps line ends and zero bytes as they are on disk. A file that can't be opened
// gives an empty string, the same as an empty file.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WindowsAtomicFile, ReplacesWithoutLeavingATemporaryFile) {
    TempDir temp;
    const auto file = temp.path() / ".window-state";
    // The stream is a temporary and closes at the end of this statement, so no open handle stands
    // in the way of the replacement.
    std::ofstream(file) << "old";
    // The length is given because the text holds a zero byte: 3 + 1 + 5 = 9 bytes. Built from the
    // literal alone, the string would end after "new".
    ASSERT_TRUE(platform::replace_file_atomically(file, std::string("new\0bytes", 9)));
    EXPECT_EQ(contents(file), std::string("new\0bytes", 9));
    // A temporary file left beside the target would make this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);

    // A folder where the file should go: the move fails, the temporary file
    // goes, the folder stays.
    const auto blocked = temp.path() / "blocked";
    // The subfolder makes "blocked" a non-empty folder and lets the check below see that its
    // contents survived.
    fs::create_directories(blocked / "inside");
    EXPECT_FALSE(platform::replace_file_atomically(blocked, "x"));
    // The two are .window-state and blocked; the iterator doesn't descend, so "inside" is not
    // counted.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::exists(blocked / "inside"));

    // The result has two layers: the outer one tells whether reading went well, the inner one
    // whether there was a file. A missing file is a success without contents.
    auto absent = platform::read_file_bounded(temp.path() / "none", 10);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    // The file has 9 bytes. A bound of 8 is a failure and not a shortened read, and a bound of
    // exactly 9 is still enough.
    EXPECT_FALSE(platform::read_file_bounded(file, 8));
    auto read = platform::read_file_bounded(file, 9);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, std::string("new\0bytes", 9));
}

TEST(WindowsStateFile, LivesInTheRoamingFolder) {
    // The process id gives each run a folder of its own, so runs side by side don't overwrite each
    // other's state.
    const std::string identifier = "com.quenfall.tarnwick-test-" + std::to_string(::GetCurrentProcessId());
    auto roaming = platform::native_file_system()->roaming_dir();
    ASSERT_TRUE(roaming);
    EXPECT_EQ(platform::state_dir().value_or(fs::path()), *roaming);
    const fs::path folder = *roaming / identifier;

    auto storage = desktop::window_state::file_state_storage(platform::state_dir, identifier);
    // The negative position checks that a sign survives the round trip, and the one false flag at
    // the end differs from its neighbours.
    const desktop::window_state::StateMap states = {{"main", {1024, 768, -8, 20, 100, 120, true, true, true, false}}};
    ASSERT_TRUE(storage->save(desktop::window_state::encode_state_file(states)));
    // Fixes the encoded length for this one entry, so a change of the file format shows here even
    // if encoding and decoding still agree.
    EXPECT_EQ(contents(folder / ".window-state").size(), 56u);
    auto loaded = storage->load();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(desktop::window_state::decode_state_file(**loaded), states);
    std::error_code ec;
    // The error_code form doesn't throw, so a folder that can't be removed doesn't fail the test.
    fs::remove_all(folder, ec);
}

// Two processes of the peer program on the real service: the second one
// hands its arguments and working folder to the first and ends with 0.
TEST(WindowsSingleInstance, ASecondProcessHandsOverToTheFirst) {
    TempDir temp;
    auto peer = platform::executable_dir();
    ASSERT_TRUE(peer);
    const fs::path program = *peer / "single_instance_peer.exe";
    ASSERT_TRUE(fs::exists(program));
    const std::wstring identifier = L"com.quenfall.tarnwick-test-" + std::to_wstring(::GetCurrentProcessId());
    const fs::path result = temp.path() / "result.txt";
    // Program and result path are quoted because either may contain spaces; further arguments are
    // appended to this base.
    const std::wstring base = L"\"" + program.wstring() + L"\" " + identifier + L" \"" + result.wstring() + L"\"";

    auto first = Child::start(base);
    ASSERT_TRUE(first);
    // The second copy may start only once the first has claimed the identifier, which its .ready
    // file shows. Otherwise the two would race for the role of the first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(result.wstring() + L".ready") && std::chrono::steady_clock::now() < deadline) ::Sleep(50);
    ASSERT_TRUE(fs::exists(result.wstring() + L".ready")) << "the first copy did not claim the identifier";

    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Started in another folder than the first copy, so the folder in the result can only come
    // from the hand-over.
    auto second = Child::start(base + L" --flag \"a b\"", elsewhere);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->wait(std::chrono::seconds(30)), std::optional<DWORD>(0));
    // Both copies must have ended before the result is read, or the file might be incomplete.
    EXPECT_EQ(first->wait(std::chrono::seconds(30)), std::optional<DWORD>(0));

    std::vector<std::string> lines;
    std::istringstream text(contents(result));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Copies character by character, which is right here because the identifier is plain ASCII.
    const std::string narrow_id(identifier.begin(), identifier.end());
    // Six lines: working folder, program, identifier, result path, "--flag" and "a b". The last
    // one shows that a quoted argument arrives as one piece.
    ASSERT_EQ(lines.size(), 6u) << contents(result);
    EXPECT_EQ(fs::path(fs::u8path(lines[0])), elsewhere);
    EXPECT_EQ(fs::path(fs::u8path(lines[1])), program);
    EXPECT_EQ((std::vector<std::string>(lines.begin() + 2, lines.end())),
              (std::vector<std::string>{narrow_id, result.string(), "--flag", "a b"}));
}

// A copy holds the mutex but has no hand-over window (it is ending, or hung
// before making it): the next copy becomes the first one and keeps the
// mutex, and a third copy hands over to it instead of running too.
TEST(WindowsSingleInstance, WithTheMutexHeldButNoWindowTheNextCopyBecomesTheFirst) {
    TempDir temp;
    auto peer = platform::executable_dir();
    ASSERT_TRUE(peer);
    const fs::path program = *peer / "single_instance_peer.exe";
    const std::wstring identifier = L"com.quenfall.tarnwick-held-" + std::to_wstring(::GetCurrentProcessId());
    const fs::path result = temp.path() / "result.txt";
    const std::wstring base = L"\"" + program.wstring() + L"\" " + identifier + L" \"" + result.wstring() + L"\"";

    // The first copy: this process, with the mutex and no window.
    HANDLE held = ::CreateMutexW(nullptr, TRUE, (identifier + L"-sim").c_str());
    ASSERT_TRUE(held);
    auto second = Child::start(base);
    ASSERT_TRUE(second);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(result.wstring() + L".ready") && std::chrono::steady_clock::now() < deadline) {
        // The wait also paces the loop: it gives nothing after 50 ms while the copy runs, and an
        // exit code once it has ended, which makes the check below fail at once instead of after
        // 30 seconds.
        if (second->wait(std::chrono::milliseconds(50))) break;  // ended: it did not take over
    }
    ASSERT_TRUE(fs::exists(result.wstring() + L".ready")) << "the second copy did not become the first";
    // The copy that made the mutex ends; the second copy's handle keeps it.
    ::ReleaseMutex(held);
    ::CloseHandle(held);

    // A named mutex lives as long as some handle to it is open. If the second copy had not kept
    // its own, the name would be gone by now and this copy would take itself for the first.
    auto third = Child::start(base + L" --third");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->wait(std::chrono::seconds(30)), std::optional<DWORD>(0));
    EXPECT_EQ(second->wait(std::chrono::seconds(30)), std::optional<DWORD>(0));
    const std::string received = contents(result);
    EXPECT_NE(received.find("--third"), std::string::npos) << received;
}

}  // namespace
}  // namespace tarnwick::testing
