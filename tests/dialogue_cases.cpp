/*
 * Builds scripted roll calls as plain data: a table, the keys typed, and the exact text and marks
 * they must leave. Three private builders cover the input prompt, the end of the keys and the mark
 * question, and dialogue_cases() joins their lists. Each expected text is put together from
 * printed pieces in the order the keys cause them. Nothing here runs a dialogue; a caller feeds
 * the keys and compares.
 */
#include "dialogue_cases.hpp"

#include "support.hpp"

namespace tolvank::testing {

namespace {

using namespace std::string_literals;

constexpr const char* kPrompt = kDialoguePrompt;
// The '.' ends the line of the waiting prompt and the question follows. Neither the space that
// confirms nor a key that declines prints anything, so this piece fits both.
constexpr const char* kQuit = "Input->\nQuit? (Y=SPC)\n";

// The search for "b" on kThreeEntries, which finds Cecilia alone and asks for her mark.
std::string cecilia_asked(int mark) {
    // The search looks at IDs alone, so "b" passes over the name Bjorn and finds only 3B01. `mark`
    // is the mark she has when found.
    return "Input->\n---<b>---\nMATCH(b): [3B01]-[Cecilia] " + std::to_string(mark) + "\n" + kPrompt;
}

constexpr const char* kCeciliaPresent = "\tPRESENTt: [3B01]-[Cecilia]\n";

std::vector<DialogueCase> at_the_input_prompt() {
    const std::string found_3 =
        "---<3>---\nMATCH(3): [3A01]-[Anna] 0\nMATCH(3): [3A02]-[Bjorn] 0\nMATCH(3): [3B01]-[Cecilia] 0\n";
    // Each key searches anew: 3 finds three entries, 3a and 3a0 find two, and 3a01 finds Anna
    // alone, which is when the mark question appears. The zeros hold only while nobody is marked.
    const std::string find_3a01 = "Input->\n" + found_3 +
                                  "Input->\n---<3a>---\nMATCH(3a): [3A01]-[Anna] 0\nMATCH(3a): [3A02]-[Bjorn] 0\n" +
                                  "Input->\n---<3a0>---\nMATCH(3a0): [3A01]-[Anna] 0\nMATCH(3a0): [3A02]-[Bjorn] 0\n" +
                                  "Input->\n---<3a01>---\nMATCH(3a01): [3A01]-[Anna] 0\n" + kPrompt;
    const std::string cecilia_absent =
        cecilia_asked(0) + "---- Already [Absent], really? (Y='-')\n\tABSENT: [3B01]-[Cecilia]\n";
    // Two entries of a 130-byte ID: every key up to the 127th narrows nothing, the 128th
    // empties the text and is dropped.
    const std::string long_id = repeated("A", 130);
    // Two matches at each length keep the dialogue at the input prompt; a single match would open
    // the mark question at the first key, and the rest would be taken as answers.
    std::string up_to_127;
    for (std::size_t length = 1; length <= 127; ++length) {
        const std::string text = repeated("a", length);
        up_to_127 += "Input->\n---<" + text + ">---\nMATCH(" + text + "): [" + long_id + "]-[x] 0\nMATCH(" + text +
                     "): [" + long_id + "]-[y] 0\n";
    }
    // Keys with a zero among them need the s suffix: from a plain literal, std::string would stop
    // at the zero and lose what follows.
    return {
        {"quit at once", kThreeEntries, ". ", kQuit, "000"},
        {"a whole session", kThreeEntries, "3\r.x3a01+b--. ",
         "Input->\n" + found_3 + "Input->\n-BufferReset-\n" + kQuit + find_3a01 + "\tPRESENTt: [3A01]-[Anna]\n" +
             cecilia_absent + kQuit,
         "100"},
        {"Enter on an empty text resets too", kThreeEntries, "\r. ", "Input->\n-BufferReset-\n"s + kQuit, "000"},
        {"a '.' inside a search is searched for; no match empties the text", kThreeEntries, "3.3.. ",
         "Input->\n" + found_3 + "Input->\n---<3.>---\nInput->\n" + found_3 + "Input->\n---<3.>---\n" + kQuit, "000"},
        {"a special key's 0 searches the unchanged text", kThreeEntries, "\0. "s,
         "Input->\n---<>---\nMATCH(): [3A01]-[Anna] 0\nMATCH(): [3A02]-[Bjorn] 0\nMATCH(): [3B01]-[Cecilia] 0\n"s +
             kQuit,
         "000"},
        {"a search text holds at most 127 keys", long_id + " x\n" + long_id + " y\n", repeated("a", 127) + "b. ",
         up_to_127 + "Input->\n-BufferReset-\n" + kQuit, "00"},
    };
}

// Keys that run out end the roll call as a quit would, whatever waited for the next key;
// a dialogue left open changes no mark.
std::vector<DialogueCase> at_the_end_of_the_keys() {
    const std::string cecilia_marked = cecilia_asked(0) + kCeciliaPresent;
    // The end of the keys first cancels an open dialogue, then ends the roll call at the prompt.
    // So "b+b" prints the cancel line and one more prompt, while the mark set by its '+' stays.
    return {
        {"no keys at all", kThreeEntries, "", "Input->\n", "000"},
        {"at the prompt, after a mark", kThreeEntries, "b+", cecilia_marked + "Input->\n", "001"},
        {"inside a search", kThreeEntries, "3",
         "Input->\n---<3>---\nMATCH(3): [3A01]-[Anna] 0\nMATCH(3): [3A02]-[Bjorn] 0\n"
         "MATCH(3): [3B01]-[Cecilia] 0\nInput->\n",
         "000"},
        {"in the dialogue: cancelled, the mark kept", kThreeEntries, "b+b",
         cecilia_marked + cecilia_asked(1) + "--- Cancel ---\nInput->\n", "001"},
        {"at an Already question: cancelled", kThreeEntries, "b-",
         cecilia_asked(0) + "---- Already [Absent], really? (Y='-')\n--- Cancel ---\nInput->\n", "000"},
        {"at the quit question", kThreeEntries, "b+.", cecilia_marked + kQuit, "001"},
    };
}

// The mark question's answers, for the one entry of a one-entry table, which the empty
// search of a special key's 0 finds as well as its ID does.
std::vector<DialogueCase> at_the_mark_question() {
    const std::string table = "X9 Xena\n";
    const std::string asked = "Input->\n---<x>---\nMATCH(x): [X9]-[Xena] 0\n"s + kPrompt;
    const std::string asked_present = "Input->\n---<x>---\nMATCH(x): [X9]-[Xena] 1\n"s + kPrompt;
    const std::string present = "\tPRESENTt: [X9]-[Xena]\n";
    const std::string absent = "\tABSENT: [X9]-[Xena]\n";
    const std::string already_present = "\t---- Already [Present], really? (Y='+')\n";
    const std::string already_absent = "---- Already [Absent], really? (Y='-')\n";
    const std::string cancel = "--- Cancel ---\n";
    // In "x- --. " the space only leads back to the mark question, so the next '-' has to ask
    // again before the last one confirms. In the row "other keys prompt again", the a, Enter and
    // '.' give three prompts: here '.' does not quit and Enter does not reset.
    return {
        {"+ marks present", table, "x+. ", asked + present + kQuit, "1"},
        {"- on a never-marked entry asks first", table, "x--. ", asked + already_absent + absent + kQuit, "0"},
        {"- on a present entry marks absent at once", table, "x+x-. ", asked + present + asked_present + absent + kQuit,
         "0"},
        {"+ on a present entry asks; + confirms", table, "x+x++. ",
         asked + present + asked_present + already_present + present + kQuit, "1"},
        {"another answer goes back to the prompt, not out", table, "x+x+- . ",
         asked + present + asked_present + already_present + kPrompt + cancel + kQuit, "1"},
        {"space at an Already question does not cancel", table, "x- --. ",
         asked + already_absent + kPrompt + already_absent + absent + kQuit, "0"},
        {"space cancels", table, "x . ", asked + cancel + kQuit, "0"},
        {"other keys prompt again", table, "xa\r.+. ", asked + kPrompt + kPrompt + kPrompt + present + kQuit, "1"},
        {"a special key's 0 prompts again, its second code counts", table, "x\0+. "s, asked + kPrompt + present + kQuit,
         "1"},
        {"a special key's 0 is a wrong answer at an Already question", table, "x-\0--. "s,
         asked + already_absent + kPrompt + already_absent + absent + kQuit, "0"},
        {"the empty search finds the one entry", table, "\0+. "s,
         "Input->\n---<>---\nMATCH(): [X9]-[Xena] 0\n"s + kPrompt + present + kQuit, "1"},
    };
}

}  // namespace

std::vector<DialogueCase> dialogue_cases() {
    std::vector<DialogueCase> cases = at_the_input_prompt();
    // A new builder must be named here, or its cases reach no caller.
    for (auto more : {at_the_end_of_the_keys(), at_the_mark_question()}) {
        cases.insert(cases.end(), more.begin(), more.end());
    }
    return cases;
}

}  // namespace tolvank::testing
