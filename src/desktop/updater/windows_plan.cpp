#include "desktop/updater/windows_plan.hpp"

#include <algorithm>
#include <cctype>

namespace tarnwick::desktop::updater {
namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Paths as the Windows side writes them, whatever the platform of the test.
std::string native(const std::filesystem::path& path) {
    std::string text = path.string();
    std::ranges::replace(text, '/', '\\');
    return text;
}

}  // namespace

// Only the last extension counts: "setup.1.EXE" gives ".EXE", lowered to ".exe". A name without an
// extension, or one that is just ".exe", has an empty extension and yields nullopt.
std::optional<InstallerKind> installer_kind(const std::filesystem::path& file) {
    const std::string extension = lower(file.extension().string());
    if (extension == ".exe") return InstallerKind::exe;
    if (extension == ".msi") return InstallerKind::msi;
    return std::nullopt;
}

// Modes are compared case-sensitively, so "Quiet" falls through to passive. The msi branch returns
// at least one switch in every case, which powershell_msi_args relies on when it joins the list
// between commas.
std::vector<std::string> install_mode_args(InstallerKind kind, std::string_view mode) {
    if (kind == InstallerKind::exe) {
        if (mode == "quiet") return {"/S", "/R"};
        if (mode == "basic") return {};
        return {"/P", "/R"};
    }
    if (mode == "quiet") return {"/quiet"};
    if (mode == "basic") return {"/qb+"};
    return {"/passive"};
}

std::string exe_parameters(std::string_view mode, const std::vector<std::string>& extra) {
    auto args = install_mode_args(InstallerKind::exe, mode);
    args.insert(args.end(), extra.begin(), extra.end());
    return joined(args, " ");
}

std::string elevated_task_name(const std::filesystem::path& executable) {
    std::string product = executable.filename().string();
    // The test runs on a lowered copy, so the product keeps its own letter case: "App.EXE" is cut
    // from 7 to 3 characters and gives "Update App - Skip UAC".
    if (lower(product).ends_with(".exe")) product.resize(product.size() - 4);
    return "Update " + product + " - Skip UAC";
}

std::vector<std::string> schtasks_query_args(const std::string& task) { return {"/QUERY", "/TN", task}; }
std::vector<std::string> schtasks_run_args(const std::string& task) { return {"/RUN", "/TN", task}; }

std::vector<std::string> powershell_msi_args(const std::filesystem::path& msi, std::string_view mode,
                                             const std::vector<std::string>& extra,
                                             const std::filesystem::path& executable,
                                             const std::vector<std::string>& program_args) {
    auto installer_args = install_mode_args(InstallerKind::msi, mode);
    installer_args.insert(installer_args.end(), extra.begin(), extra.end());
    // The elements read in sequence as PowerShell text. The commas inside them tie "/i", the
    // package path and the switches into one -ArgumentList value, and the semicolon ends that
    // command. Quiet mode without extras gives ", /quiet, /promptrestart;". Because of -Wait, the
    // second Start-Process runs only after msiexec has ended.
    std::vector<std::string> args = {
        "-NoProfile",
        "-WindowStyle",
        "Hidden",
        "Start-Process",
        "-Wait",
        "-FilePath",
        "$Env:SYSTEMROOT\\System32\\msiexec.exe",
        "-ArgumentList",
        "/i,",
        "\"\"\"" + native(msi) + "\"\"\"",
        ", " + joined(installer_args, ", ") + ", /promptrestart;",
        "Start-Process",
        "\"" + native(executable) + "\"",
    };
    // -ArgumentList needs a value, so it is left out altogether when there are no program
    // arguments.
    if (!program_args.empty()) {
        args.emplace_back("-ArgumentList");
        args.push_back(joined(program_args, ", "));
    }
    return args;
}

std::vector<std::string> msiexec_args(const std::filesystem::path& msi, std::string_view mode,
                                      const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"/i", native(msi)};
    for (auto& arg : install_mode_args(InstallerKind::msi, mode)) args.push_back(std::move(arg));
    args.insert(args.end(), extra.begin(), extra.end());
    args.emplace_back("/promptrestart");
    return args;
}

std::vector<std::string> powershell_restart_args(unsigned long pid, const std::filesystem::path& executable,
                                                 const std::vector<std::string>& program_args) {
    // Single-quoted PowerShell strings: a quote inside is doubled.
    auto quoted = [](std::string text) {
        // After the insert the original quote sits at pos + 1, so the search resumes at pos + 2;
        // resuming earlier would find the same quote again and never end. "it's" becomes 'it''s'.
        for (auto pos = text.find('\''); pos != std::string::npos; pos = text.find('\'', pos + 2))
            text.insert(pos, 1, '\'');
        return "'" + text + "'";
    };
    // If the process has already ended, Wait-Process reports an error; SilentlyContinue hides it
    // and the start still follows.
    std::string command = "Wait-Process -Id " + std::to_string(pid) +
                          " -ErrorAction SilentlyContinue; Start-Process -FilePath " + quoted(native(executable));
    if (!program_args.empty()) {
        std::vector<std::string> each;
        for (const auto& arg : program_args) each.push_back(quoted(arg));
        command += " -ArgumentList " + joined(each, ",");
    }
    return {"-NoProfile", "-WindowStyle", "Hidden", "-Command", command};
}

std::string powershell_path(const std::optional<std::string>& system_root) {
    // An empty SYSTEMROOT names no folder either.
    if (!system_root || system_root->empty()) return "powershell.exe";
    return *system_root + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
}

std::wstring windows_command_line(const std::vector<std::wstring>& argv) {
    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::wstring& arg = argv[i];
        if (i) line += L' ';
        // An empty argument must take the quoted path and come out as "", or it would vanish from
        // the line and shift the arguments after it.
        if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += arg;
            continue;
        }
        // Backslashes are literal except before a quote, where each one
        // needs a partner; the quote itself is escaped.
        line += L'"';
        std::size_t backslashes = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // A run of n backslashes before a quote becomes 2n + 1: one backslash and a quote turn
            // into three backslashes and a quote. Before any other character the run is written
            // unchanged.
            if (c == L'"')
                line.append(backslashes * 2 + 1, L'\\');
            else
                line.append(backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

}  // namespace tarnwick::desktop::updater
