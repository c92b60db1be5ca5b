#include "desktop/updater/zip_extract.hpp"

#include "desktop/updater/os_failure.hpp"

#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::desktop::updater {
namespace {

namespace fs = std::filesystem;

// zip_discard closes the archive without writing anything back, and releases the source the
// archive owns.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Unix file types in the upper half of the external attributes.
constexpr std::uint32_t unix_type_mask = 0170000;
// These are compared after masking: 0120777 & 0170000 is 0120000, a link, while 0100644 gives
// 0100000, which is neither link nor folder.
constexpr std::uint32_t unix_symlink = 0120000;
constexpr std::uint32_t unix_directory = 0040000;
// A link's target is a short path; a longer one is not a link we made.
constexpr zip_uint64_t link_target_limit = 4096;

std::string zip_error_text(zip_t* archive) { return zip_strerror(archive); }

// Mode bits of what is extracted, whatever the umask: no write for group or
// others, no set-id bits.
constexpr std::uint32_t file_mode_mask = 0755;
constexpr std::uint32_t default_file_mode = 0644;
constexpr auto folder_mode = static_cast<fs::perms>(0755);

// Splits on both separators: a Windows archive may use "\".
std::vector<std::string_view> components(std::string_view name) {
    // The loop runs to i == size so that the last part is stored too. Empty parts are kept: "a//b"
    // gives "a", "", "b", and "dir/" gives "dir", "". The views point into name and must not
    // outlive its storage.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Tested on every component, not only the first: on Windows, appending a path that names another
// drive replaces everything to its left. "C:" and "C:x" match, "1:" does not.
bool has_drive_letter(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// A link's target must be relative and must not climb: then it points at or
// below the link's own folder, which is inside the target, and a chain of
// such links cannot leave it either.
Status check_link_target(std::string_view link, std::string_view name) {
    // The empty test comes first because front() needs at least one character.
    if (link.empty() || link.front() == '/' || link.front() == '\\')
        return fail("the link `" + std::string(name) + "` points outside the update folder");
    for (auto part : components(link)) {
        // Whole components are compared, so "a..b" is allowed, while "a/../b" is refused even
        // though it would resolve inside.
        if (part == ".." || has_drive_letter(part) || part.find('\0') != std::string_view::npos)
            return fail("the link `" + std::string(name) + "` points outside the update folder");
    }
    return {};
}

Result<std::string> read_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat, std::string_view name,
                               const fs::path& out_path, bool to_memory) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) return fail("cannot open `" + std::string(name) + "` in the update archive", zip_error_text(archive));
    std::unique_ptr<std::FILE, FileCloser> out;
    if (!to_memory) {
        out.reset(std::fopen(out_path.string().c_str(), "wb"));
        if (!out) return errno_failure("cannot write " + out_path.string());
    }
    std::string memory;
    std::array<char, std::size_t{64} * 1024> buffer{};
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0)
            return fail("cannot read `" + std::string(name) + "` in the update archive",
                        zip_file_strerror(entry.get()));
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
        // Never more than the entry declares, whatever the stream says.
        if (total > stat.size)
            return fail("`" + std::string(name) + "` in the update archive is larger than its recorded size");
        if (to_memory) {
            memory.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), out.get()) !=
                   static_cast<std::size_t>(got)) {
            return errno_failure("cannot write " + out_path.string());
        }
    }
    if (total != stat.size)
        return fail("`" + std::string(name) + "` in the update archive is smaller than its recorded size");
    if (!to_memory && (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0))
        return errno_failure("cannot write " + out_path.string());
    return memory;
}

}  // namespace

// Refuses rather than normalizes: "a/../b" is an error, but "./a//b" becomes "a/b". A name such as
// "./" gives an empty path, which extract_zip takes as the target folder itself.
Result<fs::path> safe_entry_path(std::string_view name) {
    if (name.empty()) return fail("the update archive has an entry without a name");
    if (name.front() == '/' || name.front() == '\\')
        return fail("the update archive entry `" + std::string(name) + "` has an absolute path");
    fs::path path;
    for (auto part : components(name)) {
        if (has_drive_letter(part)) return fail("the update archive entry `" + std::string(name) + "` names a drive");
        if (part == "..") return fail("the update archive entry `" + std::string(name) + "` leaves the update folder");
        if (part.find('\0') != std::string_view::npos)
            return fail("the update archive entry `" + std::string(name) + "` has a NUL in its name");
        if (part.empty() || part == ".") continue;
        // Going through u8string makes the bytes count as UTF-8 whatever the platform's narrow
        // encoding is, matching the UTF-8 names libzip returns.
        path /= fs::path(std::u8string(part.begin(), part.end()));
    }
    return path;
}

namespace {

struct Entry {
    zip_uint64_t index;
    zip_stat_t stat;
    fs::path relative;
    std::uint32_t unix_mode;
    bool is_dir;
};

// Every entry's name and kind, and the bytes they unpack to together, read
// from the central directory before anything is written.
Result<std::vector<Entry>> list_entries(zip_t* archive, const fs::path& target) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry{};
        entry.index = static_cast<zip_uint64_t>(i);
        zip_stat_init(&entry.stat);
        if (zip_stat_index(archive, entry.index, ZIP_FL_ENC_GUESS, &entry.stat) != 0 ||
            !(entry.stat.valid & ZIP_STAT_NAME) || !(entry.stat.valid & ZIP_STAT_SIZE))
            return fail("cannot read the update archive's entry list", zip_error_text(archive));
        const std::string_view name = entry.stat.name;
        auto relative = safe_entry_path(name);
        if (!relative) return std::unexpected(relative.error());
        entry.relative = std::move(*relative);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, entry.index, 0, &system, &attributes) != 0) attributes = 0;
        entry.unix_mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        entry.is_dir =
            name.back() == '/' || name.back() == '\\' || (entry.unix_mode & unix_type_mask) == unix_directory;
        // Sizes as the archive records them: an entry that decompresses to
        // more is refused while it is written.
        if (!entry.is_dir) total += entry.stat.size;
        if (total > extracted_limit)
            return fail("the update archive unpacks to more than " + mib(extracted_limit) +
                        ", which an update may not");
        entries.push_back(std::move(entry));
    }
    std::error_code ec;
    const auto space = fs::space(target, ec);
    if (ec) return os_failure("cannot read the free space of " + target.string(), ec);
    if (total > space.available)
        return fail("the update needs " + mib(total) + " but " + target.string() + " has only " + mib(space.available) +
                    " free");
    return entries;
}

Status extract_entries(zip_t* archive, const fs::path& target) {
    auto entries = list_entries(archive, target);
    if (!entries) return std::unexpected(entries.error());
    std::map<fs::path, fs::perms> folder_modes;  // folders the archive lists with a mode
    for (const auto& entry : *entries) {
        const std::string_view name = entry.stat.name;
        const fs::path out_path = target / entry.relative;
        std::error_code ec;
        if (entry.relative.empty() || entry.is_dir) {
            fs::create_directories(out_path, ec);
            if (ec) return os_failure("cannot create " + out_path.string(), ec);
            if (entry.unix_mode != 0) folder_modes[out_path] = static_cast<fs::perms>(entry.unix_mode & file_mode_mask);
            continue;
        }
        fs::create_directories(out_path.parent_path(), ec);
        if (ec) return os_failure("cannot create " + out_path.parent_path().string(), ec);

        if ((entry.unix_mode & unix_type_mask) == unix_symlink) {
            if (entry.stat.size > link_target_limit)
                return fail("the link `" + std::string(name) + "` in the update archive is too long");
            auto link = read_entry(archive, entry.index, entry.stat, name, out_path, true);
            if (!link) return std::unexpected(link.error());
            if (auto ok = check_link_target(*link, name); !ok) return ok;
            fs::create_symlink(fs::path(*link), out_path, ec);
            if (ec) return os_failure("cannot create the link " + out_path.string(), ec);
            continue;
        }

        auto written = read_entry(archive, entry.index, entry.stat, name, out_path, false);
        if (!written) return std::unexpected(written.error());
        const std::uint32_t mode = entry.unix_mode != 0 ? entry.unix_mode & file_mode_mask : default_file_mode;
        fs::permissions(out_path, static_cast<fs::perms>(mode), fs::perm_options::replace, ec);
        if (ec) return os_failure("cannot set the permissions of " + out_path.string(), ec);
    }
    // Folders made here, listed or not, get their modes last (a folder
    // without write access could not have been filled), never through the
    // umask.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_directory() || it->is_symlink()) continue;
        const auto listed = folder_modes.find(it->path());
        fs::permissions(it->path(), listed != folder_modes.end() ? listed->second : folder_mode,
                        fs::perm_options::replace, ec);
        if (ec) return os_failure("cannot set the permissions of " + it->path().string(), ec);
    }
    if (ec) return os_failure("cannot list " + target.string(), ec);
    return {};
}

Status open_and_extract(zip_source_t* source, zip_error_t& error, const fs::path& target) {
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail("the update archive is not a valid ZIP archive", text);
    }
    zip_error_fini(&error);
    return extract_entries(archive.get(), target);
}

}  // namespace

Status extract_zip(std::span<const std::uint8_t> archive_bytes, const fs::path& target) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail("cannot read the update archive", text);
    }
    return open_and_extract(source, error, target);
}

Status extract_zip(const fs::path& archive_file, const fs::path& target) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(archive_file.string().c_str(), 0, -1, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail("cannot read the update archive " + archive_file.string() + ": " + text, text);
    }
    return open_and_extract(source, error, target);
}

}  // namespace tarnwick::desktop::updater
