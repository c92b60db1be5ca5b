/*
 * Points stdout and stderr at the parent's console unless they already lead somewhere of their
 * own.
 */
#include "host/win32/console.hpp"

#include <windows.h>

#include <cstdio>

namespace tarnwick::host::win32 {
namespace {

bool redirected(DWORD which) {
    HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attach_parent_console() {
    // Both streams are tested before AttachConsole, which can replace the standard handles and so
    // spoil the answer.
    const bool out = redirected(STD_OUTPUT_HANDLE);
    const bool err = redirected(STD_ERROR_HANDLE);
    if (out && err) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // The console shows UTF-8 as the program writes it.
    ::SetConsoleOutputCP(CP_UTF8);
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace tarnwick::host::win32
