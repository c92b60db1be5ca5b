#include "platform/file_system.hpp"

#include "platform/windows/os_error.hpp"

#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cwchar>
#include <string>
#include <type_traits>

namespace tarnwick::platform {

namespace {

struct FindCloser {
    void operator()(HANDLE handle) const { ::FindClose(handle); }
};
using UniqueFind = std::unique_ptr<std::remove_pointer_t<HANDLE>, FindCloser>;

struct CoTaskMemFreer {
    void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

bool is_dot(const wchar_t* name) { return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0; }

// A symbolic link or a junction: the reparse attribute with a tag whose
// name-surrogate bit is set. The listing carries the tag in dwReserved0.
bool is_name_surrogate(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(data.dwReserved0);
}

// Opens a listing of dir; on success data holds its first record. A folder
// with no records at all (only a drive root can be) gives a null handle.
OsResult<UniqueFind> find_first(const std::filesystem::path& dir, WIN32_FIND_DATAW& data) {
    const std::wstring pattern = (dir / L"*").wstring();
    HANDLE handle = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return UniqueFind();
        return std::unexpected(win_error(code));
    }
    return UniqueFind(handle);
}

class WindowsListing final : public DirListing {
public:
    WindowsListing(std::filesystem::path dir_path, UniqueFind find, const WIN32_FIND_DATAW& first)
        : m_path(std::move(dir_path)), m_find(std::move(find)), m_data(first), m_pending(m_find != nullptr) {}

    OsResult<std::optional<DirEntry>> next() override {
        for (;;) {
            if (!m_pending) {
                if (!m_find) return std::nullopt;
                if (!::FindNextFileW(m_find.get(), &m_data)) {
                    const DWORD code = ::GetLastError();
                    m_find.reset();
                    if (code == ERROR_NO_MORE_FILES) return std::nullopt;
                    return std::unexpected(win_error(code));
                }
            }
            m_pending = false;
            if (is_dot(m_data.cFileName)) continue;
            DirEntry out;
            out.name = std::filesystem::path(m_data.cFileName);
            out.path = m_path / out.name;
            out.directory = (m_data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            out.link = is_name_surrogate(m_data);
            return out;
        }
    }

private:
    std::filesystem::path m_path;
    UniqueFind m_find;
    WIN32_FIND_DATAW m_data;
    bool m_pending;  // m_data holds a record not handed out yet
};

// Read-only files and folders refuse deletion; the removal clears the flag.
bool clear_read_only(const std::wstring& path, DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

OsStatus delete_file(const std::wstring& path, DWORD attributes) {
    if (::DeleteFileW(path.c_str())) return {};
    const DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED && clear_read_only(path, attributes) && ::DeleteFileW(path.c_str())) return {};
    return std::unexpected(win_error(code));
}

OsStatus remove_dir(const std::wstring& path, DWORD attributes) {
    if (::RemoveDirectoryW(path.c_str())) return {};
    const DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED && clear_read_only(path, attributes) && ::RemoveDirectoryW(path.c_str())) {
        return {};
    }
    return std::unexpected(win_error(code));
}

// Removes what dir holds. A reparse point is removed itself: a directory link
// or junction with RemoveDirectoryW, which deletes the link and leaves its
// target alone.
OsStatus remove_contents(const std::filesystem::path& dir) {
    WIN32_FIND_DATAW data{};
    auto find = find_first(dir, data);
    if (!find) return std::unexpected(find.error());
    if (!*find) return {};
    for (;;) {
        if (!is_dot(data.cFileName)) {
            const std::filesystem::path child = dir / std::filesystem::path(data.cFileName);
            const std::wstring text = child.wstring();
            const DWORD attributes = data.dwFileAttributes;
            const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (directory && !reparse) {
                if (auto emptied = remove_contents(child); !emptied) return emptied;
            }
            auto removed = directory ? remove_dir(text, attributes) : delete_file(text, attributes);
            if (!removed) return removed;
        }
        if (!::FindNextFileW(find->get(), &data)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_NO_MORE_FILES) return {};
            return std::unexpected(win_error(code));
        }
    }
}

class WindowsFileSystem final : public FileSystem {
public:
    OsResult<std::filesystem::path> roaming_dir() const override {
        wchar_t* raw = nullptr;
        const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
        // The buffer is released with CoTaskMemFree even when the call fails.
        const std::unique_ptr<wchar_t, CoTaskMemFreer> text(raw);
        if (FAILED(hr)) return std::unexpected(win_error(static_cast<DWORD>(hr)));
        return std::filesystem::path(text.get());
    }

    OsStatus metadata(const std::filesystem::path& path) const override {
        // Opening the path follows links to their target, as the metadata of
        // a path does; the attribute cache of a directory entry would not.
        const HANDLE handle =
            ::CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return fail_last();
        ::CloseHandle(handle);
        return {};
    }

    OsStatus remove_tree(const std::filesystem::path& path) const override {
        const std::wstring text = path.wstring();
        const DWORD attributes = ::GetFileAttributesW(text.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return fail_last();
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? remove_dir(text, attributes)
                                                                : delete_file(text, attributes);
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::unexpected(win_error(ERROR_DIRECTORY));
        if (auto emptied = remove_contents(path); !emptied) return emptied;
        return remove_dir(text, attributes);
    }

    OsStatus create_dirs(const std::filesystem::path& path) const override {
        const std::wstring text = path.wstring();
        if (::CreateDirectoryW(text.c_str(), nullptr)) return {};
        const DWORD code = ::GetLastError();
        if (code == ERROR_ALREADY_EXISTS) {
            const DWORD attributes = ::GetFileAttributesW(text.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
            return std::unexpected(win_error(code));
        }
        if (code != ERROR_PATH_NOT_FOUND) return std::unexpected(win_error(code));
        // A parent is missing: make it, then try again.
        const std::filesystem::path parent = path.parent_path();
        if (parent.empty() || parent == path) return std::unexpected(win_error(code));
        if (auto made = create_dirs(parent); !made) return made;
        if (::CreateDirectoryW(text.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return {};
        return fail_last();
    }

    OsResult<std::unique_ptr<DirListing>> list_dir(const std::filesystem::path& path) const override {
        WIN32_FIND_DATAW data{};
        auto find = find_first(path, data);
        if (!find) return std::unexpected(find.error());
        return std::make_unique<WindowsListing>(path, std::move(*find), data);
    }

    OsStatus copy_file(const std::filesystem::path& from, const std::filesystem::path& to) const override {
        // CopyFileW copies the contents, the attributes and the write time,
        // follows a link given as source and replaces an existing destination.
        if (!::CopyFileW(from.wstring().c_str(), to.wstring().c_str(), FALSE)) return fail_last();
        return {};
    }
};

}  // namespace

std::unique_ptr<FileSystem> native_file_system() { return std::make_unique<WindowsFileSystem>(); }

}  // namespace tarnwick::platform
