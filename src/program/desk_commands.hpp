#pragma once

// --status: what several desks on one roll call have made of it so far.

namespace tolvank {

// `tolvank --status`: the totals of the listing now, as the end of a roll call prints
// them, and the desks on it, on standard output. Takes no lock and changes no file.
int print_status();

}  // namespace tolvank
