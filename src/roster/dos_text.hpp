#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

namespace tolvank {

// Appends the next piece (at most 64 KiB) of a DOS text file to `out`, as DOS text mode reads it:
// carriage returns are dropped and a Ctrl-Z byte ends the file. Returns false once the
// end has been reached; a read error also ends it, and shows in std::ferror(file).
bool append_dos_text(std::FILE* file, std::vector<char>& out);

}  // namespace tolvank
