// `tolvank --import -`: the export read from standard input, a pipe from a converter,
// even where a file named "-" lies in the directory.
#include <gtest/gtest.h>

#include "program_support.hpp"

namespace tolvank {
namespace {

using testing::check_run;

TEST(ImportFromPipe, ADashIsStandardInputNeverAFileOfThatName) {
    const char* const written = "-: 2 entries written, after the header row \"Nr\", \"Name\", semicolon-separated\n";
    check_run({.what = "from a pipe",
               .files = {},
               .args = {"--import", "-"},
               .keys = "Nr;Name\n01;Anna\n02;Bo\n",
               .status = 0,
               .out = "01\tAnna\n02\tBo\n",
               .err = written});
    check_run({.what = "a file named - stays unread",
               .files = {{"-", "ID,Name\n99,Nobody\n"}},
               .args = {"--import", "-", "1", "2"},
               .keys = "Nr;Name\n01;Anna\n02;Bo\n",
               .status = 0,
               .out = "01\tAnna\n02\tBo\n",
               .err = written});
    check_run({.what = "nothing on the pipe",
               .files = {},
               .args = {"--import", "-"},
               .keys = "",
               .status = 1,
               .err = "-: the export is empty: save the spreadsheet again as CSV\n-: 1 error, no table written\n"});
    // soffice reads no workbook from standard input: the command names the workbook's file.
    check_run({.what = "a workbook on the pipe",
               .files = {},
               .args = {"--import", "-"},
               .keys = std::string("PK\x03\x04\x14\x00\x00\x08\x00\x00", 10) + "mimetypeapplication",
               .status = 1,
               .err = "-: a workbook (.xlsx or .ods), not a CSV export of one: save it as CSV first, for example with "
                      "soffice --headless --convert-to csv WORKBOOK, and import the .csv file\n"
                      "-: 1 error, no table written\n"});
}

}  // namespace
}  // namespace tolvank
