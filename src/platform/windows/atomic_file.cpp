#include "platform/atomic_file.hpp"

#include "platform/windows/os_error.hpp"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace tarnwick::platform {
namespace {

// CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null; mapping it to null makes
// the callers' !handle tests work and keeps CloseHandle from running on it.
UniqueHandle adopt(HANDLE handle) { return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

OsStatus write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes pieces of 1, 1 and 0.5 GiB when each write is complete.
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fail_last();
        bytes.remove_prefix(written);
    }
    return {};
}

// Writes and flushes the temporary file, closes it, then moves it over file.
OsStatus write_and_move(const std::wstring& temporary, const std::filesystem::path& file, std::string_view bytes) {
    {
        // The inner scope closes this handle before the move: it is opened with share mode 0, so
        // the file could not be renamed while it is open. TRUNCATE_EXISTING relies on the caller
        // having created the file.
        const UniqueHandle handle = adopt(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle) return fail_last();
        if (auto written = write_all(handle.get(), bytes); !written) return written;
        if (!::FlushFileBuffers(handle.get())) return fail_last();
    }
    // Write-through: the call returns once the move is on the disk.
    if (!::MoveFileExW(temporary.c_str(), file.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail_last();
    return {};
}

}  // namespace

OsStatus replace_file_atomically(const std::filesystem::path& file, std::string_view bytes, FileReaders /*readers*/) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : L".";
    // GetTempFileNameW creates an empty file with a unique name in the folder
    // (same volume, so the move is a rename).
    wchar_t temporary[MAX_PATH + 1] = {};
    if (::GetTempFileNameW(folder.wstring().c_str(), L"tws", 0, temporary) == 0) return fail_last();
    if (auto done = write_and_move(temporary, file, bytes); !done) {
        ::DeleteFileW(temporary);
        return done;
    }
    return {};
}

OsResult<std::optional<std::string>> read_file_bounded(const std::filesystem::path& file, std::size_t limit) {
    const UniqueHandle handle = adopt(::CreateFileW(file.wstring().c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
        return std::unexpected(win_error(code));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.get(), &size)) return fail_last();
    // Refuses an oversized file before anything is read. With a limit of 10000, a file of 9000
    // bytes passes and typically arrives as 4096, 4096 and 808 bytes, then a read of 0 that marks
    // the end.
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) return std::unexpected(win_error(ERROR_FILE_TOO_LARGE));
    std::string contents;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr)) return fail_last();
        if (got == 0) return contents;
        contents.append(buffer, got);
        // The file may have grown since it was measured.
        if (contents.size() > limit) return std::unexpected(win_error(ERROR_FILE_TOO_LARGE));
    }
}

}  // namespace tarnwick::platform
