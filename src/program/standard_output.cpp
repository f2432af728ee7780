// Standard output finished once for every command that answers on it, and the one end of
// a run out of memory.
#include "program/standard_output.hpp"

#include <cstdio>
#include <new>

#include "core/rules.hpp"
#include "core/texts.hpp"

namespace tolvank {

int finish_output(int status) {
    // Both: an earlier write may have failed in a flush of the buffer and left it empty.
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed || std::ferror(stdout) != 0) {
        std::fprintf(stderr, text::kCannotWrite, text::kStandardOutput);
        return kExitFault;
    }
    return status;
}

int run_within_memory(int (*run)(int argc, char** argv), int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs(text::kOutOfMemory, stderr);
        return kExitFault;
    }
}

}  // namespace tolvank
