/*
 * Reads straight into the grown tail of the caller's vector and then cuts that tail back to what
 * DOS text mode keeps, so a caller can loop until false without a second buffer.
 */
#include "dos_text.hpp"

#include <algorithm>
#include <cstring>

namespace tolvank {

namespace {
constexpr char kCtrlZ = 0x1A;
// The most that append_dos_text() adds at once.
constexpr std::size_t kDosTextPiece = std::size_t{64} * 1024;
}  // namespace

bool append_dos_text(std::FILE* file, std::vector<char>& out) {
    const std::size_t old_size = out.size();
    out.resize(old_size + kDosTextPiece);
    char* const begin = out.data() + old_size;
    const std::size_t got = std::fread(begin, 1, kDosTextPiece, file);
    char* end = begin + got;
    bool more = got == kDosTextPiece;
    if (void* ctrl_z = std::memchr(begin, kCtrlZ, got)) {
        end = static_cast<char*>(ctrl_z);
        more = false;
    }
    // Searching only before `end` leaves out what follows a Ctrl-Z, and starting at the first
    // carriage return spares the front from moving.
    if (void* first_cr = std::memchr(begin, '\r', static_cast<std::size_t>(end - begin))) {
        end = std::remove(static_cast<char*>(first_cr), end, '\r');
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
    return more;
}

}  // namespace tolvank
