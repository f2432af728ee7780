// The writer of workbooks found beside the running program and run in its place.
#include "program/workbook_launch.hpp"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "core/rules.hpp"
#include "core/texts.hpp"

namespace tolvank {

namespace {

// The directory of the running executable, with its slash; empty when it cannot be read.
std::string own_directory() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return "";
    }
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

int run_workbook_writer(char** argv) {
    const std::string directory = own_directory();
    std::string tried;
    for (const char* place : kWorkbookWriterPlaces) {
        tried = directory + place + kWorkbookWriter;
        if (!directory.empty()) {
            execv(tried.c_str(), argv);  // returns only when it cannot run
        }
    }
    std::fprintf(stderr, text::kNoWorkbookWriter, tried.c_str());
    return kExitFault;
}

}  // namespace tolvank
