#pragma once

// What the desktop facilities' Windows tests share: a temporary folder, and
// starting a program with a command line and a working folder.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace tarnwick::testing {

using test::TempDir;

// A started process; waited for and closed when it goes.
class Child {
public:
    // command_line as CreateProcessW takes it; cwd empty: this process's.
    static std::optional<Child> start(std::wstring command_line, const std::filesystem::path& cwd = {}) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              cwd.empty() ? nullptr : cwd.c_str(), &startup, &info))
            return std::nullopt;
        ::CloseHandle(info.hThread);
        Child child;
        child.m_process = info.hProcess;
        return child;
    }
    Child() = default;
    Child(Child&& other) noexcept : m_process(std::exchange(other.m_process, nullptr)) {}
    Child& operator=(Child&&) = delete;
    ~Child() {
        if (!m_process) return;
        if (::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) ::TerminateProcess(m_process, 1);
        ::CloseHandle(m_process);
    }
    // The exit code once the process has ended within timeout.
    std::optional<DWORD> wait(std::chrono::milliseconds timeout) {
        if (::WaitForSingleObject(m_process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(m_process, &code);
        return code;
    }

private:
    HANDLE m_process = nullptr;
};

}  // namespace tarnwick::testing
