/*
 * Records this process's working folder and its full argument list as UTF-8. Either one is left
 * empty when the system cannot supply it, and no error is reported.
 */
#include "platform/launch.hpp"

#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include "platform/windows/system_message.hpp"

#include <memory>

namespace tarnwick::platform {

Launch current_launch() {
    Launch launch;
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size > 0) {
        std::wstring cwd(size, L'\0');
        const DWORD length = ::GetCurrentDirectoryW(size, cwd.data());
        // The two calls count differently: for C:\tmp the first returns 7, closing zero included,
        // and the second 6. A result of size or more means the folder changed to a longer one in
        // between, and the text is dropped.
        cwd.resize(length < size ? length : 0);
        launch.cwd = windows::to_utf8(cwd);
    }
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> args(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                               &::LocalFree);
    if (args) {
        for (int i = 0; i < count; ++i) launch.args.push_back(windows::to_utf8(args.get()[i]));
    }
    return launch;
}

}  // namespace tarnwick::platform
