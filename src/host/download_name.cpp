#include "host/download_name.hpp"

#include "core/escape.hpp"

namespace tarnwick::host {

std::string download_file_name(std::string_view suggested) {
    if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name = replace_control_characters(suggested, '_');
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

std::optional<std::filesystem::path> unique_download_path(
    const std::filesystem::path& folder, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& taken) {
    // "notes.txt" becomes "notes (1).txt"; a name whose only dot leads it
    // (".profile") has no extension.
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : "";
    for (int n = 0; n < download_name_attempts; ++n) {
        auto candidate = folder / (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + extension);
        if (!taken(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace tarnwick::host
