/*
 * Supplies the usage summary as one fixed string that depends on no state and is built from
 * nothing at run time, so wording that describes keys, files or exit statuses has to be kept in
 * step with the code by hand.
 */
#include "rollcall/command_line.hpp"

namespace tolvank {

// The pointer refers to a string literal, which lasts for the whole run: the caller must neither
// free nor change it.
const char* help_text() {
    // Adjacent literals join into one string, so each line needs its own \n, and a comma between
    // two would break the return. Lines stay under 80 columns, with continuations indented by
    // spaces to their column. Ctrl-C can be listed as not quitting because enter_key_mode() clears
    // ISIG, which makes it an ordinary byte instead of SIGINT.
    return "Usage: tolvank [--resume | --check] [--] [table]\n"
           "       tolvank --help | --version\n"
           "Takes a roll call from a table of IDs and names, one person a line (default\n"
           "tolvank.tbl), and keeps the attendance listing in tolvank.dat.\n"
           "\n"
           "  --resume    go on with the roll call recorded in tolvank.dat (a listing of\n"
           "              this table)\n"
           "  --check     list every problem of the table with its line; touch no file\n"
           "  --help, -h  show this summary\n"
           "  --version   show the version\n"
           "  --          the next argument is the table, even when it starts with -\n"
           "\n"
           "To quit: . on an empty search, then space. Ctrl-C and y do not quit.\n"
           "Enter empties a pending search.\n"
           "\n"
           "Input->        each key is added to the search text, and every entry whose ID\n"
           "               holds it is listed (letter case aside); Enter empties the text\n"
           "Quit? (Y=SPC)  space ends the roll call, any other key goes on\n"
           "(Present = +, Absent = -, Cancel = SPC)\n"
           "               once one entry matches: + present, - absent, space cancels;\n"
           "               any other key asks again\n"
           "Already [...], really?\n"
           "               the mark it has already: the same key again confirms, any\n"
           "               other key goes back to the question\n"
           "\n"
           "Files:\n"
           "  tolvank.dat  the listing, in the current directory, kept current through the\n"
           "               roll call; one roll call at a time in a directory\n"
           "  tolvank.bak  the listing before it, kept at every start\n"
           "\n"
           "Exit status: 1 the roll call ended; 0 --help, --version, --check without\n"
           "findings; 1 --check with findings; 2 a wrong command line; 3 the table cannot\n"
           "be opened; 4 the table is abnormal, or the listing cannot be opened, backed up,\n"
           "written, or (--resume) does not match the table.\n";
}

}  // namespace tolvank
