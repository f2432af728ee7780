#pragma once

// What a start tells the operator on a terminal, as hints on standard error: the roll call
// that a new one set aside and how to bring it back, and the roll call that a resume or a
// restore goes on with. Files and pipes get none of it.

#include <cstddef>
#include <optional>
#include <string>

#include "core/journal_format.hpp"
#include "store/places.hpp"

namespace tolvank {

// The listing a new roll call is about to set aside, looked at before it goes: how many it
// marks present, and the journal's roll call it is, when the journal tells.
// Invariants: `present` > 0 whenever `wanted`; `number` is 0 when the journal does not
// tell, and `table` is then empty.
struct SetAside {
    bool wanted = false;  // hints are given, and the listing holds marks
    std::size_t present = 0;
    std::size_t number = 0;
    std::string table;  // the table the journal names for it
};

// Looked at only when hints are given: before the start moves the listing, and before its
// own lines are in the journal.
SetAside look_at_set_aside(const Place& listing);  // the listing's place, to know there is one

// The hint, once the new roll call has started.
void tell_set_aside(const SetAside& set_aside);

// The roll call `number` that a resume goes on with, `present` marked present.
void tell_resumed(std::size_t number, std::size_t present);

// Roll call `from` restored as roll call `number` on `table_name`, `present` marked present.
void tell_restored(const RecordedRollCall& from, std::size_t number, std::size_t present, const char* table_name);

}  // namespace tolvank
