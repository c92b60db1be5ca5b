#pragma once

// The staging folder of one Linux install, beside the program's folder `dir`
// (same file system, so renames work), and the swap of the two folders.
// Its names are what a later start reads to finish or undo a swap that a
// kill cut short:
//
//   .<dir>.update-XXXXXX/           the staging folder (0700)
//       update.zip                  the downloaded archive
//       new/                        the extracted copy, until it is in place
//       swapping                    written once `new` is complete, before the swap
//       old/                        the previous copy, once it is out of place

#include "core/error.hpp"

#include <filesystem>
#include <string>

namespace tarnwick::desktop::updater::linux_install {

struct StagingNames {
    std::filesystem::path folder;
    [[nodiscard]] std::filesystem::path archive() const { return folder / "update.zip"; }
    [[nodiscard]] std::filesystem::path fresh() const { return folder / "new"; }
    [[nodiscard]] std::filesystem::path marker() const { return folder / "swapping"; }
    [[nodiscard]] std::filesystem::path old() const { return folder / "old"; }
};

// The name prefixes of the folders an install makes beside `dir`:
// ".<name>.update-", and ".<name>.old-" of earlier versions of the updater.
[[nodiscard]] bool is_staging_name(const std::filesystem::path& dir, const std::string& name);

// Puts staging.fresh() in the place of dir, and dir's copy at
// staging.old(). One renameat2(RENAME_EXCHANGE) where the file system has
// it; else two renames, watched by a process of its own that finishes the
// swap (or undoes it) should this process die between them, so the
// program's path is never left missing.
[[nodiscard]] Status swap_into_place(const std::filesystem::path& dir, const StagingNames& staging);

// After a swap that was cut short: when dir is missing, puts back the
// complete new copy (marked by `swapping`) or else the old one. True when
// it put a folder back.
[[nodiscard]] bool repair_swap(const std::filesystem::path& dir, const StagingNames& staging);

}  // namespace tarnwick::desktop::updater::linux_install
