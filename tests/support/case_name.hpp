#pragma once

// Names for the cases of a parameterised test, so that a failing case reads
// "Table/ReaderErrors.GiveTheExactMessageAndPosition/07_missing_field_context"
// rather than a dump of the case's bytes. GoogleTest allows letters, digits
// and underscores only, and wants every name of a table unique: the case's
// index leads, its own text follows.

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnwick::testing {

// "07_" then the texts, joined by '_', each letter and digit kept and every
// run of other characters shown as one '_'; at most `limit` characters of
// text, so that a long document does not make a long name.
inline std::string case_name(std::size_t index, std::initializer_list<std::string_view> texts, std::size_t limit = 48) {
    char number[16];
    std::snprintf(number, sizeof number, "%02zu", index);
    std::string words;
    bool gap = false;
    for (std::string_view text : texts) {
        gap = gap || !words.empty();
        for (char c : text) {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!keep) {
                gap = gap || !words.empty();
                continue;
            }
            if (words.size() >= limit) break;
            if (gap) words += '_';
            gap = false;
            words += c;
        }
    }
    return words.empty() ? std::string(number) + "_empty" : std::string(number) + "_" + words;
}

}  // namespace tarnwick::testing
