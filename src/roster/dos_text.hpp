#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

namespace tolvank {

// The most that append_dos_text() adds at once.
constexpr std::size_t kDosTextPiece = std::size_t{64} * 1024;

// Appends the next piece of a DOS text file to `out`, as DOS text mode reads it:
// carriage returns are dropped and a Ctrl-Z byte ends the file. Returns false once the
// end has been reached; a read error also ends it, and shows in std::ferror(file).
bool append_dos_text(std::FILE* file, std::vector<char>& out);

}  // namespace tolvank
