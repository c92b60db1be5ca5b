/*
 * Checks the plugin installer, the roaming folder lookup and the executable folder lookup against
 * real Windows file attributes, sharing locks and reparse points. Each installer test builds a
 * source and an old target tree in a temporary folder, puts one obstacle in the old copy, runs the
 * installer and inspects the outcome. The link helper, callable from outside, makes symbolic links
 * and junctions and reports success only once the reparse point is seen on disk.
 */
#include "stream_deck/installer.hpp"

#include <windows.h>

#include "platform/executable_dir.hpp"
#include "platform/file_system.hpp"
#include "support/installer_fixture.hpp"
// windows.h first: winioctl.h relies on its types.
#include <gtest/gtest.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

namespace tarnwick::testing {

namespace {

bool is_reparse_point(const fs::path& path) {
    // GetFileAttributesW describes the link itself, not its target, so a dangling link still
    // counts. The error value has every bit set and must be ruled out first, or a missing path
    // would pass the flag test.
    const DWORD attributes = ::GetFileAttributesW(path.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction is a mount-point reparse point on an empty folder; there is no
// API call that makes one, so the reparse data is written by hand.
bool make_junction(const fs::path& target, const fs::path& link) {
    if (!::CreateDirectoryW(link.wstring().c_str(), nullptr)) return false;
    // Backup semantics are needed to open a folder at all, and the reparse flag opens the folder
    // itself rather than following it.
    const HANDLE handle = ::CreateFileW(link.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // The substitute name is the one the system follows; it must be an absolute path in NT form,
    // hence the prefix. The print name is only for display.
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    const auto sub_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const auto print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
    // Header (8 bytes), four offsets and lengths (8), then both names with
    // their terminators.
    std::vector<unsigned char> buffer(16 + sub_bytes + 2 + print_bytes + 2, 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    // The length leaves out the 8-byte header. For the target C:\t the names take 16 and 8 bytes,
    // the buffer 16 + 16 + 2 + 8 + 2 = 44, and this field holds 36.
    const WORD data_length = static_cast<WORD>(buffer.size() - 8);
    // Offset and length of the substitute name, then of the print name, in bytes without
    // terminators. Offsets count from byte 16 of the buffer, so C:\t gives 0, 16, 18, 8.
    const WORD fields[4] = {0, sub_bytes, static_cast<WORD>(sub_bytes + 2), print_bytes};
    std::memcpy(buffer.data(), &tag, 4);
    // Bytes 6 and 7, the reserved field after this length, stay zero from the buffer's
    // initialisation.
    std::memcpy(buffer.data() + 4, &data_length, 2);
    std::memcpy(buffer.data() + 8, fields, 8);
    std::memcpy(buffer.data() + 16, substitute.data(), sub_bytes);
    std::memcpy(buffer.data() + 16 + sub_bytes + 2, print.data(), print_bytes);
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    ::CloseHandle(handle);
    return ok && is_reparse_point(link);
}

}  // namespace

bool make_link(const fs::path& target, const fs::path& link, Node kind) {
    // Unprivileged creation needs developer mode; without it (and under wine,
    // whose call reports success and makes nothing) the case is skipped.
    constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    switch (kind) {
        // A symbolic link can be made without its target existing, so a dangling link needs no
        // separate handling.
        case Node::file_link:
        case Node::dangling_link:
            return ::CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), unprivileged) &&
                   is_reparse_point(link);
        case Node::dir_link:
            return ::CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                                         unprivileged | SYMBOLIC_LINK_FLAG_DIRECTORY) &&
                   is_reparse_point(link);
        case Node::junction: return make_junction(target, link);
        default: return false;
    }
}

namespace {

TEST(WindowsPlatform, ReadOnlyFilesInAnOldCopyAreReplaced) {
    const TempDir temp;
    const Layout layout{.root = temp.path()};
    fs::create_directories(layout.plugins);
    make_tree(layout.root, layout.source, plugin_tree);
    make_tree(layout.root, layout.target, {{"locked/old.txt", Node::file, "old"}});
    const std::wstring old_file = (layout.target / "locked" / "old.txt").wstring();
    // Windows refuses to delete a file with this attribute, so a plain recursive removal would
    // stop here.
    ASSERT_TRUE(::SetFileAttributesW(old_file.c_str(), FILE_ATTRIBUTE_READONLY));

    const TestFileSystem file_system(layout.roaming);
    const Outcome out = run_installer(file_system, layout);
    ASSERT_TRUE(out.status.has_value()) << out.status.error().chain();
    EXPECT_EQ(list_tree(layout.target), plugin_listing);
}

TEST(WindowsPlatform, FileHeldOpenBlocksTheRemoval) {
    const TempDir temp;
    const Layout layout{.root = temp.path()};
    fs::create_directories(layout.plugins);
    make_tree(layout.root, layout.source, plugin_tree);
    make_tree(layout.root, layout.target, {{"busy.txt", Node::file, "busy"}});
    // Another program holding the file open without sharing delete access.
    const HANDLE held = ::CreateFileW((layout.target / "busy.txt").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const TestFileSystem file_system(layout.roaming);
    // The handle is closed straight after the run, before an ASSERT can return early and leave the
    // file locked during the temporary folder's cleanup.
    const Outcome out = run_installer(file_system, layout);
    ::CloseHandle(held);
    ASSERT_FALSE(out.status.has_value());
    EXPECT_EQ(out.status.error().display(), "Failed to remove existing plugin directory");
    // The system's own code must survive beside the display text; it tells a locked file from one
    // refused for lack of rights.
    EXPECT_EQ(out.status.error().code.value(), ERROR_SHARING_VIOLATION);
}

TEST(WindowsPlatform, RoamingFolderIsTheKnownFolder) {
    auto roaming = platform::native_file_system()->roaming_dir();
    ASSERT_TRUE(roaming.has_value());
    EXPECT_TRUE(fs::is_directory(*roaming)) << utf8(*roaming);
    EXPECT_EQ(utf8(roaming->filename()), "Roaming");
}

TEST(WindowsPlatform, ExecutableDirHoldsTheRunningProgram) {
    const auto dir = platform::executable_dir();
    ASSERT_TRUE(dir.has_value());
    // The name is that of the test program itself, so renaming the built executable means changing
    // it here too.
    EXPECT_TRUE(fs::is_regular_file(*dir / "windows_tests.exe")) << utf8(*dir);
}

}  // namespace
}  // namespace tarnwick::testing
