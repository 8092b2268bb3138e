#include "tests/match/MatchTestSupport.h"

// The parts of the support that are the same on every platform; running programs is in
// ProgramRunPosix.cpp and ProgramRunWindows.cpp.

namespace MatchTestSupport {

std::string QuoteWindowsArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    for (size_t i = 0;; i++) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') {
            backslashes++;
            i++;
        }
        if (i == argument.size()) {
            // Before the closing quote: each backslash doubled, so none escapes it.
            quoted.append(2 * backslashes, '\\');
            break;
        }
        if (argument[i] == '"') {
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted.push_back(argument[i]);
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace MatchTestSupport
