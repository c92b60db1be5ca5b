/*
 * Table test of how shortcut text is parsed. Each row goes through parse_shortcut, and the result
 * must either carry the expected canonical spelling or fail with the exact error text. Rows share
 * no state, so they may run in any order.
 */
#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include "host/builtins/shortcut.hpp"

namespace tarnwick::host::builtins {
namespace {

struct ShortcutCase {
    const char* text;
    const char* canonical;  // empty: refused with error
    const char* error;
};

class ShortcutTable : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(ShortcutTable, ParsesTheAcceleratorSpellings) {
    const auto& c = GetParam();
    auto parsed = parse_shortcut(c.text);
    // The canonical column picks the branch, so a row that expects success leaves its error column
    // empty and that column goes unread.
    if (*c.canonical) {
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->canonical(), c.canonical);
    } else {
        ASSERT_FALSE(parsed) << parsed->canonical();
        EXPECT_EQ(parsed.error().message, c.error);
    }
}

// Accepted rows pin the normal form: modifiers may come in any letter case and with spaces around
// the plus, as `Ctrl + Alt + Delete` gives `Control+Alt+Delete`. A final plus after a separator is
// the key itself, so `Ctrl++` is `Control+Plus`, while `Ctrl+` has an empty key name.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ShortcutTable,
    ::testing::Values(ShortcutCase{"CommandOrControl+Shift+K", "Control+Shift+K", ""},
                      ShortcutCase{"shift+cmdorctrl+k", "Control+Shift+K", ""},
                      ShortcutCase{"Ctrl + Alt + Delete", "Control+Alt+Delete", ""},
                      ShortcutCase{"Super+Space", "Super+Space", ""}, ShortcutCase{"Option+Return", "Alt+Enter", ""},
                      ShortcutCase{"F5", "F5", ""}, ShortcutCase{"Alt+f24", "Alt+F24", ""},
                      ShortcutCase{"Ctrl+=", "Control+=", ""}, ShortcutCase{"Ctrl++", "Control+Plus", ""},
                      ShortcutCase{"Ctrl+PageDown", "Control+PageDown", ""}, ShortcutCase{"Ctrl+1", "Control+1", ""},
                      ShortcutCase{"Ctrl+F25", "", "invalid shortcut `Ctrl+F25`: unknown key `F25`"},
                      ShortcutCase{"Ctrl+Shift", "", "invalid shortcut `Ctrl+Shift`: no key"},
                      ShortcutCase{"", "", "invalid shortcut ``: no key"},
                      ShortcutCase{"Ctrl+", "", "invalid shortcut `Ctrl+`: empty key name"},
                      ShortcutCase{"A+B", "", "invalid shortcut `A+B`: more than one key"},
                      ShortcutCase{"K+Ctrl", "", "invalid shortcut `K+Ctrl`: a modifier follows the key"},
                      ShortcutCase{"Ctrl+é", "", "invalid shortcut `Ctrl+é`: unknown key `é`"}),
    [](const ::testing::TestParamInfo<ShortcutCase>& info) {
        // gtest wants unique case names made of letters, digits and underscores, which raw text
        // such as `Ctrl++` is not.
        return tarnwick::testing::case_name(info.index, {info.param.text});
    });

}  // namespace
}  // namespace tarnwick::host::builtins
