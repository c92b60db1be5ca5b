// The system's error texts as the program shows them: the inserts a text
// leaves for the caller ("%1 is not a valid Win32 application.") are filled
// in, never shown as they are.

#include "platform/windows/system_message.hpp"

#include <gtest/gtest.h>

namespace tarnwick::platform::windows {
namespace {

TEST(SystemMessage, InsertsAreFilledInWithTheSubjectOrAPlainWord) {
    // The system's own text for a DLL of another architecture has an insert
    // (wine: "Bad EXE format for %1.", Windows: "%1 is not a valid Win32
    // application.").
    const std::string plain = system_message(ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(plain.find('%'), std::string::npos) << plain;
    EXPECT_NE(plain.find("the file"), std::string::npos) << plain;
    const std::string named = system_message(ERROR_BAD_EXE_FORMAT, L"C:\\Tarnwick\\WebView2Loader.dll");
    EXPECT_NE(named.find("C:\\Tarnwick\\WebView2Loader.dll"), std::string::npos) << named;
    EXPECT_EQ(named.find('%'), std::string::npos) << named;
    // The same for an HRESULT of the Win32 facility.
    const std::string hresult = system_message(0x800700C1u, L"x.dll");
    EXPECT_EQ(hresult.find('%'), std::string::npos) << hresult;
    EXPECT_EQ(system_message(0x2000'0001u), "system error 536870913");
}

TEST(SystemMessage, FillInsertsHandlesEveryKindOfSequence) {
    struct Case {
        const wchar_t* text;
        const wchar_t* subject;
        const wchar_t* filled;
    };
    for (const auto& c : {
             Case{L"%1 is not a valid Win32 application.", L"a.dll", L"a.dll is not a valid Win32 application."},
             Case{L"Bad EXE format for %1.", L"", L"Bad EXE format for the file."},
             Case{L"%1!s! and %12 and %2!lu!", L"x", L"x and x and x"},
             Case{L"100%% sure%.", L"x", L"100% sure."},
             Case{L"one%ntwo%tthree", L"x", L"one two three"},
             Case{L"stops here%0 not this", L"x", L"stops here"},
             Case{L"a lone %", L"x", L"a lone %"},
             Case{L"%1!s", L"x", L"x"},
         })
        EXPECT_EQ(fill_inserts(c.text, c.subject), c.filled) << to_utf8(c.text);
}

}  // namespace
}  // namespace tarnwick::platform::windows
