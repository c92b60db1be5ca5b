// A small Windows tool for the end-to-end tests under wine: it looks at and
// acts on another program's top-level window, found by its exact title, as
// a user's tools would (Spy++, an accessibility client).
//
//   win_probe rect <title>              outer and client rectangles
//   win_probe texts <title>             class and text of each child window
//   win_probe move <title> <x> <y>      moves the window (outer position)
//   win_probe close <title>             asks the window to close (WM_CLOSE)
//   win_probe click <title> <text>      presses the window's button of that text
//
// Output is UTF-8; the exit status is 0 on success, 1 when the window is
// not there, 2 on a usage error. (Menus are not read here: wine keeps a menu
// in the process that owns it, so another process sees no items.)

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring text_of(HWND window) {
    wchar_t buffer[4096] = L"";
    DWORD_PTR copied = 0;
    // WM_GETTEXT rather than GetWindowTextW, which does not ask windows of
    // other processes for their controls' text; the system carries the
    // buffer across.
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000,
                               &copied))
        return {};
    return std::wstring(buffer, std::min<std::size_t>(copied, 4095));
}

void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

struct ButtonSearch {
    std::wstring text;
    HWND found = nullptr;
};

BOOL CALLBACK find_button(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<ButtonSearch*>(data);
    wchar_t class_name[256];
    ::GetClassNameW(child, class_name, 256);
    if (_wcsicmp(class_name, L"Button") != 0 || text_of(child) != search->text) return TRUE;
    search->found = child;
    return FALSE;
}

BOOL CALLBACK print_child(HWND child, LPARAM) {
    wchar_t class_name[256];
    ::GetClassNameW(child, class_name, 256);
    print(utf8(class_name) + ": " + utf8(text_of(child)));
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring command = argv[1];
    HWND window = ::FindWindowW(nullptr, argv[2]);
    if (!window) {
        std::fprintf(stderr, "no window titled %s\n", utf8(argv[2]).c_str());
        return 1;
    }
    if (command == L"rect") {
        RECT outer{};
        RECT client{};
        ::GetWindowRect(window, &outer);
        ::GetClientRect(window, &client);
        std::printf("outer %ld %ld %ld %ld client %ld %ld visible %d zoomed %d\n", outer.left, outer.top,
                    outer.right - outer.left, outer.bottom - outer.top, client.right, client.bottom,
                    ::IsWindowVisible(window) ? 1 : 0, ::IsZoomed(window) ? 1 : 0);
        return 0;
    }
    if (command == L"texts") {
        ::EnumChildWindows(window, &print_child, 0);
        return 0;
    }
    if (command == L"move") {
        if (argc < 5) return 2;
        const int x = std::wcstol(argv[3], nullptr, 10);
        const int y = std::wcstol(argv[4], nullptr, 10);
        return ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
    }
    if (command == L"close") return ::PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (command == L"click" && argc >= 4) {
        ButtonSearch search{argv[3]};
        ::EnumChildWindows(window, &find_button, reinterpret_cast<LPARAM>(&search));
        if (!search.found) {
            std::fprintf(stderr, "no button %s\n", utf8(argv[3]).c_str());
            return 1;
        }
        // As a click: the button tells its window it was pressed.
        DWORD_PTR result = 0;
        return ::SendMessageTimeoutW(search.found, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) ? 0 : 1;
    }
    return 2;
}
