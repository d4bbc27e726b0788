// The name of a test made from a row of a table of cases (a TEST_P's name generator): "state 3, answer 6" becomes
// "State3Answer6", since GoogleTest takes only letters, digits and underscores in a name.
#pragma once

#include <cctype>
#include <string>

namespace testkit {

// A row's name of ASCII characters, narrow or wide.
template <class Char>
std::string RowTestName(const Char* name) {
    std::string result;
    bool upper = true;
    for (const Char* c = name; *c; ++c) {
        const unsigned code = static_cast<unsigned>(*c);
        const char letter = static_cast<char>(code);
        if (code > 0x7f || !std::isalnum(static_cast<unsigned char>(letter))) {
            upper = true;
            continue;
        }
        result += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(letter))) : letter;
        upper = false;
    }
    return result;
}

}  // namespace testkit
