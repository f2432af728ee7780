#pragma once

// Roll calls as key sequences and the dialogue they must print, shared by the unit tests
// of the key loop and of the core's dialogue shown by the view, and the test of the built
// program, so that all three hold the same expectations.

#include <string>
#include <vector>

namespace tolvank::testing {

struct DialogueCase {
    const char* what = "";
    std::string table;  // loaded before the first key
    std::string keys;   // all of them; their end ends the roll call
    std::string out;    // the whole dialogue on standard output
    std::string marks;  // each entry's mark at the end, '0' or '1'
};

std::vector<DialogueCase> dialogue_cases();

}  // namespace tolvank::testing
