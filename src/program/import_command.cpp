// `tolvank --import`: the export read whole, from a file or a pipe, made into a table,
// and the findings and the table printed.
#include "program/import_command.hpp"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/rules.hpp"
#include "core/texts.hpp"
#include "core/visible.hpp"
#include "import/csv_import.hpp"
#include "program/standard_output.hpp"
#include "store/places.hpp"
#include "store/table_file.hpp"

namespace tolvank {

namespace {

// An error gets the empty word, so its line carries no label, while a warning or a note is named
// as such.
const char* severity_word(Severity severity) {
    switch (severity) {
        case Severity::warning: return text::kImportWarning;
        case Severity::note: return text::kImportNote;
        case Severity::error: break;
    }
    return "";
}

// What the summary says of the header row: its headings of the chosen columns.
std::string header_words(const Import& import) {
    if (!import.header) {
        return text::kImportNoHeaderRow;
    }
    std::string words = text::kImportHeaderRow;
    for (const std::string& heading : import.headings) {
        // Compares addresses, not text: only the first element goes without the joining word, so
        // two columns both headed "Name" are still joined by it.
        if (&heading != &import.headings.front()) {
            words += text::kImportAnd;
        }
        const std::string shown = visible(heading);
        // Room for the heading, 7 bytes of wording around it and the closing NUL; snprintf cuts
        // what goes beyond, so a longer kImportHeading needs more than 8 here.
        std::vector<char> quoted(shown.size() + 8);
        std::snprintf(quoted.data(), quoted.size(), text::kImportHeading, shown.c_str());
        words += quoted.data();
    }
    return words;
}

const char* separator_words(char separator) {
    // Whatever is neither a tab nor a semicolon is told as commas.
    return separator == '\t' ? text::kImportTabs : separator == ';' ? text::kImportSemicolons : text::kImportCommas;
}

// The findings, then the summary, on standard error; the number of errors.
std::size_t report(const char* export_name, const Import& import) {
    std::size_t errors = 0;
    for (const ImportFinding& finding : import.findings) {
        const char* word = severity_word(finding.severity);
        // Row 0 marks a finding about the export as a whole, told without a row number.
        if (finding.row == 0) {
            std::fprintf(stderr, text::kImportWhole, export_name, word, finding.text.c_str());
        } else {
            std::fprintf(stderr, text::kImportRow, export_name, finding.row, word, finding.text.c_str());
        }
        // Warnings and notes are printed but not counted: two errors and a warning give 2.
        errors += finding.severity == Severity::error ? 1 : 0;
    }
    return errors;
}

}  // namespace

int import_command(const char* export_name, std::span<const char* const> columns, bool pad_ids) {
    std::FILE* file = open_table(export_name);
    // An export that does not open and one that cannot be read end alike, in the same message and
    // kExitNoTable.
    const std::optional<std::string> bytes = file == nullptr ? std::nullopt : read_export(file);
    if (!bytes.has_value()) {
        std::fprintf(stderr, text::kCannotOpen, export_name);
        return kExitNoTable;
    }
    // Declared outside the try so that the result outlives it.
    std::optional<Import> made;
    try {
        made = import_export(*bytes, columns, {.pad_ids = pad_ids, .export_name = export_name});
    } catch (const std::bad_alloc&) {
        std::fputs(text::kOutOfMemory, stderr);
        return kExitFault;
    }
    const Import& import = *made;
    const std::size_t errors = report(export_name, import);
    // `refused` alone decides whether a table is printed; the count of errors only goes into the
    // message. The findings are out by now either way.
    if (import.refused) {
        std::fprintf(stderr, text::kImportRefused, export_name, errors,
                     errors == 1 ? text::kImportError : text::kImportErrors);
        return kExitNotImported;
    }
    std::fwrite(import.table.data(), 1, import.table.size(), stdout);
    // The summary below says the table was written, so it waits until the output is known to have
    // gone out.
    if (finish_output(kExitImported) != kExitImported) {
        return kExitFault;
    }
    // On standard error, so that a redirected standard output holds the table alone.
    std::fprintf(stderr, text::kImportWritten, export_name, import.entries,
                 import.entries == 1 ? text::kEntry : text::kEntries, header_words(import).c_str(),
                 separator_words(import.separator));
    return kExitImported;
}

}  // namespace tolvank
