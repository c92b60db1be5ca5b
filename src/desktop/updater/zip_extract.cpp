#include "desktop/updater/zip_extract.hpp"

#include <zip.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::desktop::updater {
namespace {

namespace fs = std::filesystem;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Unix file types in the upper half of the external attributes.
constexpr std::uint32_t unix_type_mask = 0170000;
constexpr std::uint32_t unix_symlink = 0120000;
constexpr std::uint32_t unix_directory = 0040000;
// A link's target is a short path; a longer one is not a link we made.
constexpr zip_uint64_t link_target_limit = 4096;

std::string zip_error_text(zip_t* archive) { return zip_strerror(archive); }

// Splits on both separators: a Windows archive may use "\".
std::vector<std::string_view> components(std::string_view name) {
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

bool has_drive_letter(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// A link's target must be relative and must not climb: then it points at or
// below the link's own folder, which is inside the target, and a chain of
// such links cannot leave it either.
Status check_link_target(std::string_view link, std::string_view name) {
    if (link.empty() || link.front() == '/' || link.front() == '\\')
        return fail("the link `" + std::string(name) + "` points outside the update folder");
    for (auto part : components(link)) {
        if (part == ".." || has_drive_letter(part) || part.find('\0') != std::string_view::npos)
            return fail("the link `" + std::string(name) + "` points outside the update folder");
    }
    return {};
}

Result<std::string> read_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat, std::string_view name,
                               const fs::path& out_path, bool to_memory) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) return fail("cannot open `" + std::string(name) + "` in the update archive", zip_error_text(archive));
    std::ofstream out;
    if (!to_memory) {
        out.open(out_path, std::ios::binary | std::ios::trunc);
        if (!out) return fail("cannot write " + out_path.string());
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
        } else if (!out.write(buffer.data(), got)) {
            return fail("cannot write " + out_path.string());
        }
    }
    if (total != stat.size)
        return fail("`" + std::string(name) + "` in the update archive is smaller than its recorded size");
    if (!to_memory) {
        out.close();
        if (!out) return fail("cannot write " + out_path.string());
    }
    return memory;
}

}  // namespace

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
        path /= fs::path(std::u8string(part.begin(), part.end()));
    }
    return path;
}

Status extract_zip(std::span<const std::uint8_t> archive_bytes, const fs::path& target) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail("cannot read the update archive", text);
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail("the update archive is not a valid ZIP archive", text);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_GUESS, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE))
            return fail("cannot read the update archive's entry list", zip_error_text(archive.get()));
        const std::string_view name = stat.name;
        auto relative = safe_entry_path(name);
        if (!relative) return std::unexpected(relative.error());
        const fs::path out_path = target / *relative;

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) != 0) attributes = 0;
        const std::uint32_t unix_mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        const bool is_dir = name.back() == '/' || name.back() == '\\' || (unix_mode & unix_type_mask) == unix_directory;

        std::error_code ec;
        if (relative->empty() || is_dir) {
            fs::create_directories(out_path, ec);
            if (ec) return fail("cannot create " + out_path.string(), ec);
            continue;
        }
        fs::create_directories(out_path.parent_path(), ec);
        if (ec) return fail("cannot create " + out_path.parent_path().string(), ec);

        if ((unix_mode & unix_type_mask) == unix_symlink) {
            if (stat.size > link_target_limit)
                return fail("the link `" + std::string(name) + "` in the update archive is too long");
            auto link = read_entry(archive.get(), index, stat, name, out_path, true);
            if (!link) return std::unexpected(link.error());
            if (auto ok = check_link_target(*link, name); !ok) return ok;
            fs::create_symlink(fs::path(*link), out_path, ec);
            if (ec) return fail("cannot create the link " + out_path.string(), ec);
            continue;
        }

        auto written = read_entry(archive.get(), index, stat, name, out_path, false);
        if (!written) return std::unexpected(written.error());
        if (unix_mode != 0) {
            // Permission bits only: no set-id bits from an archive.
            fs::permissions(out_path, static_cast<fs::perms>(unix_mode & 0777), fs::perm_options::replace, ec);
            if (ec) return fail("cannot set the permissions of " + out_path.string(), ec);
        }
    }
    return {};
}

}  // namespace tarnwick::desktop::updater
