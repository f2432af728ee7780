#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roster.hpp"
#include "rules.hpp"

namespace tolvank {

// An entry that no typable search text finds alone. `witness` is another entry found by
// the first text the operator could try on it (its first kLongestSearch bytes from its
// first byte other than '.'): an entry of the same ID when there is one, else the first
// other entry that text finds, as the search lists them, and in both cases the one of
// lowest index. `always` tells that the witness's ID holds this one's from its first byte
// other than '.', and so is found by every text that finds this one. No witness for an ID
// of dots only, which no text finds.
struct Unmarkable {
    std::size_t entry = 0;
    std::optional<std::size_t> witness;
    bool always = false;
};

// An ID that, typed key by key from an empty search, opens the question before its last
// key: after `opens_at` bytes of it, and the byte `answer` of it (a + or -) answers it.
// opens_at <= answer < the ID's length.
struct EarlyQuestion {
    std::size_t entry = 0;
    std::size_t opens_at = 0;
    std::size_t answer = 0;
};

struct Reachability {
    std::vector<Unmarkable> unmarkable;  // in entry order
    std::vector<EarlyQuestion> early;    // in entry order
};

// Which of `ids` can never be the only match of a typable search text (1 to
// kLongestSearch bytes, not starting with '.', letter case aside), and which open the
// question early; in time proportional to the bytes of the IDs, of which there are at most
// kMaxEntries.
Reachability reachability(const std::vector<std::string_view>& ids);

// One thing found in a table; `line` counts from 1, and is 0 for the table as a whole.
struct Finding {
    std::size_t line = 0;
    std::string text;
};

struct TableCheck {
    std::vector<Finding> findings;  // the whole table's first, then in line order
    bool abnormal = false;          // a roll call on the table stops at once
    std::size_t entries = 0;        // lines with an ID and a name
    std::size_t unmarkable = 0;     // entries that can never be marked
};

// Everything wrong with a table. `bytes` are the table as read, up to its end, or at least
// up to its first Ctrl-Z (what follows a zero byte on its line may be left out, past the
// start); `read_error` tells that the reading ended in an error. `loaded`
// is what load_roster made of the same bytes, or nothing when it refused them: its
// verdict is the one that counts, and the entries are judged as it loaded them.
TableCheck check_table_bytes(std::string_view bytes, bool read_error, const Roster* loaded);

}  // namespace tolvank
