// tolvank-workbook, the program that `tolvank --workbook XLSX [table]` runs in its place:
// the report as an .xlsx workbook, written with libxlsxwriter beside XLSX and renamed into
// place. A program of its own, linked dynamically with libxlsxwriter, so that tolvank stays
// static and starts without loading it (and the C library of cryptography it needs).
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.hpp"
#include "core/journal_merge.hpp"
#include "core/rules.hpp"
#include "core/spreadsheet_cells.hpp"
#include "core/texts.hpp"
#include "program/command_line.hpp"
#include "program/journal_commands.hpp"
#include "program/standard_output.hpp"
#include "store/places.hpp"
#include "store/quiet_standard_error.hpp"
#include "store/replacement.hpp"

namespace {

using namespace tolvank;

// The report's columns, in the order of its headings.
enum Column : lxw_col_t {
    number_column,
    id_column,
    name_column,
    present_column,
    time_column,
    desk_column,
    column_count
};

constexpr const char* kTimeFormat = "yyyy-mm-dd hh:mm:ss";
// A column is as wide as its widest cell and this much more, and never wider than kWidest.
constexpr double kColumnMargin = 2;
constexpr std::size_t kWidest = 80;

// The sheet's writing: the sheet, its formats, how wide each column's cells are, and
// whether a cell could not be written (a text longer than a cell holds, memory).
// Invariant: `worksheet`, `heading` and `time` are not null.
struct Sheet {
    lxw_worksheet* worksheet = nullptr;
    lxw_format* heading = nullptr;
    lxw_format* time = nullptr;
    std::size_t widths[column_count] = {};
    bool failed = false;
};

// Keeps in `sheet` whether `column` of a row was written, and the width of what it shows.
void note_cell(Sheet& sheet, Column column, lxw_error written, std::size_t width) {
    sheet.failed = sheet.failed || written != LXW_NO_ERROR;
    sheet.widths[column] = std::max(sheet.widths[column], width);
}

// A cell of text, valid UTF-8 as the CSV report's are, never a formula: a string cell.
void put_text(Sheet& sheet, lxw_row_t row, Column column, std::string_view bytes, lxw_format* format = nullptr) {
    const std::string text = utf8_cell_text(bytes);
    note_cell(sheet, column, worksheet_write_string(sheet.worksheet, row, column, text.c_str(), format),
              shown_width(text));
}

void put_number(Sheet& sheet, lxw_row_t row, Column column, std::size_t number) {
    note_cell(sheet, column, worksheet_write_number(sheet.worksheet, row, column, static_cast<double>(number), nullptr),
              std::to_string(number).size());
}

// The time of a mark as the journal writes it, as a date and time of the local time here;
// a text of another form as text.
void put_time(Sheet& sheet, lxw_row_t row, std::string_view journal_time) {
    const std::optional<std::int64_t> seconds = utc_seconds(journal_time);
    const auto moment = seconds ? static_cast<std::time_t>(*seconds) : std::time_t{0};
    std::tm local{};
    if (!seconds || localtime_r(&moment, &local) == nullptr) {
        put_text(sheet, row, time_column, journal_time);
        return;
    }
    lxw_datetime datetime = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                             local.tm_hour,        local.tm_min,     static_cast<double>(local.tm_sec)};
    note_cell(sheet, time_column, worksheet_write_datetime(sheet.worksheet, row, time_column, &datetime, sheet.time),
              std::string_view(kTimeFormat).size());
}

// The report's rows on the sheet: the headings, frozen and filtered, then one row per
// entry; the columns made as wide as their cells.
void fill_sheet(Sheet& sheet, const Report& report) {
    assert(sheet.worksheet != nullptr && sheet.heading != nullptr && sheet.time != nullptr);
    const std::vector<std::string_view> headings = report_headings();
    assert(headings.size() == column_count);
    for (std::size_t column = 0; column < column_count; ++column) {
        put_text(sheet, 0, static_cast<Column>(column), headings[column], sheet.heading);
    }
    const Roster& roster = report.roster;
    for (std::size_t entry = 0; entry < entry_count(roster); ++entry) {
        const auto row = static_cast<lxw_row_t>(entry + 1);
        put_number(sheet, row, number_column, entry);
        put_text(sheet, row, id_column, id_of(roster, entry));
        put_text(sheet, row, name_column, name_of(roster, entry));
        put_number(sheet, row, present_column, roster.marks[entry]);
        if (const std::pair<std::string, std::string>* marked = latest_mark(report, entry)) {
            put_time(sheet, row, marked->first);
            put_text(sheet, row, desk_column, marked->second);
        }
    }
    worksheet_freeze_panes(sheet.worksheet, 1, 0);
    worksheet_autofilter(sheet.worksheet, 0, 0, static_cast<lxw_row_t>(entry_count(roster)), column_count - 1);
    for (std::size_t column = 0; column < column_count; ++column) {
        const double width = static_cast<double>(std::min(sheet.widths[column], kWidest)) + kColumnMargin;
        worksheet_set_column(sheet.worksheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), width,
                             nullptr);
    }
}

// The workbook of `report` written to the file open at `fd`; false when it could not be
// written whole.
bool write_workbook(const Report& report, int fd) {
    // libxlsxwriter opens the file by name; this name is the file the replacement made,
    // whatever is done to the names in the directory meanwhile.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    lxw_workbook* workbook = workbook_new(path.c_str());
    if (workbook == nullptr) {
        return false;
    }
    Sheet sheet;
    sheet.worksheet = workbook_add_worksheet(workbook, text::kWorkbookSheet);
    sheet.heading = workbook_add_format(workbook);
    sheet.time = workbook_add_format(workbook);
    const bool made = sheet.worksheet != nullptr && sheet.heading != nullptr && sheet.time != nullptr;
    if (made) {
        format_set_bold(sheet.heading);
        format_set_num_format(sheet.time, kTimeFormat);
        fill_sheet(sheet, report);
    }
    const bool closed = workbook_close(workbook) == LXW_NO_ERROR;
    return made && !sheet.failed && closed;
}

// True when the workbook written to `name` would take the place of the table or of a file
// of the roll call (the listing, its backup, the journal): the same file by the same name.
// Another name of it is only a link, which the workbook replaces alone.
bool takes_a_roll_call_files_place(const char* name, const char* table_name) {
    const auto last_name = [](std::string_view path) { return path.substr(path.rfind('/') + 1); };
    for (const char* kept : {table_name, kListingName, kBackupName, kJournalName}) {
        if (last_name(name) == last_name(kept) && same_file(name, kept)) {
            return true;
        }
    }
    return false;
}

// `tolvank --workbook XLSX [table]`: the exit status.
int workbook_command(const char* file_name, const char* table_name) {
    Report report;
    if (const std::optional<int> failed = read_report(table_name, report)) {
        return *failed;
    }
    if (takes_a_roll_call_files_place(file_name, table_name)) {
        std::fprintf(stderr, text::kCannotWrite, file_name);
        return kExitFault;
    }
    Replacement replacement = begin_replacement(file_name);
    bool written = false;
    if (replacement.fd >= 0) {
        // libxlsxwriter says on standard error what failed, of the names it was given: the
        // program's own message names the workbook instead.
        const int kept = quiet_standard_error();
        try {
            written = write_workbook(report, replacement.fd);
        } catch (const std::bad_alloc&) {
            written = false;  // a workbook that found no memory is one not written
        }
        restore_standard_error(kept);
    }
    if (replacement.fd >= 0 && !written) {
        abandon_replacement(replacement);
    }
    if (!written || !commit_replacement(replacement)) {
        std::fprintf(stderr, text::kCannotWrite, file_name);
        return kExitFault;
    }
    close(replacement.fd);
    return kExitAnswered;
}

int run_command(int argc, char** argv) {
    open_closed_standard_descriptors();
    ignore_file_size_limit();
    const CommandLine line = parse_command_line(argc, argv);
    if (line.command != Command::workbook) {
        std::fputs(text::kUsage, stderr);
        return kExitUsage;
    }
    return workbook_command(line.workbook_name, line.table_name);
}

}  // namespace

// Memory that cannot be had ends it as it ends tolvank.
int main(int argc, char** argv) {
    return tolvank::run_within_memory(run_command, argc, argv);
}
