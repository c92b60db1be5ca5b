/*
 * Shows modal boxes through MessageBoxW, with the texts converted to UTF-16, and turns its zero
 * return into an error with the system's text.
 */
#include "host/win32/dialogs.hpp"

#include "host/win32/strings.hpp"

namespace tarnwick::host::win32 {
namespace {

UINT icon_flags(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::information: return MB_ICONINFORMATION;
        case BoxIcon::warning: return MB_ICONWARNING;
        case BoxIcon::error: return MB_ICONERROR;
    }
    // Reached only by a value that is none of the enumerators.
    return MB_ICONINFORMATION;
}

}  // namespace

Result<Answer> ask_yes_no(HWND owner, const std::string& title, const std::string& text) {
    // A box without an owner disables no window by itself, so MB_TASKMODAL makes it block the
    // thread's other top-level windows.
    const int choice = ::MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(),
                                     MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | (owner ? 0 : MB_TASKMODAL));
    if (choice == 0) return last_error("cannot show the question");
    return choice == IDYES ? Answer::yes : Answer::no;
}

Status show_message(HWND owner, const std::string& title, const std::string& text, BoxIcon icon) {
    if (::MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(),
                      MB_OK | icon_flags(icon) | MB_SETFOREGROUND | (owner ? 0 : MB_TASKMODAL)) == 0)
        return last_error("cannot show the message");
    return {};
}

}  // namespace tarnwick::host::win32
