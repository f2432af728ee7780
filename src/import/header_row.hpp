#pragma once

// Where the people of an export start: the columns chosen by number or heading, the
// header row looked for among the first rows, and the titles above it.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "import/csv_import.hpp"
#include "import/export_rows.hpp"

namespace tolvank {

// How the rows are read: the ID's column and the name's, from 0, the row of headings if
// any, the rows above the people left out as titles, and the cells a row may have.
struct Layout {
    std::vector<std::size_t> columns;
    std::optional<std::size_t> header;  // an index into the rows
    std::vector<std::size_t> titles;    // indices into the rows, before the header's and the people's
    std::size_t cells = 0;              // the header's cells, or those of most rows
    std::size_t pad_to = 0;             // the length an ID of digits alone is given zeros up to, if any
};

// The columns as typed (the first two when none are), each a number or a heading of a
// row among the first kHeaderSearchRows from `first`, the first row that is not empty;
// the header row, if any, and the titles above the people; nothing after an error about
// the columns, which is added to `findings`.
std::optional<Layout> layout_of(const std::vector<CsvRow>& rows, std::size_t first, std::span<const char* const> typed,
                                std::vector<ImportFinding>& findings);

}  // namespace tolvank
