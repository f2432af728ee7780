// The rows of an export read by libcsv: each kept as one text of its cells that are not
// empty, up to the rows and columns a table can come from.
#include "import/export_rows.hpp"

#include <csv.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "core/byte_rules.hpp"

namespace tolvank {

namespace {

struct RowReader {
    CsvRows* read = nullptr;
    CsvRow row;
};

void take_cell(void* cell, std::size_t size, void* data) {
    CsvRow& row = static_cast<RowReader*>(data)->row;
    if (cell != nullptr && size > 0 && row.width < kColumnsKept) {
        row.text.append(static_cast<const char*>(cell), size);
        row.filled.push_back({static_cast<std::uint32_t>(row.width), static_cast<std::uint32_t>(row.text.size())});
    } else if (cell != nullptr && !is_blank(std::string_view(static_cast<const char*>(cell), size))) {
        row.filled_past = true;
    }
    ++row.width;
}

void take_row_end(int /*ending*/, void* data) {
    auto& reader = *static_cast<RowReader*>(data);
    CsvRows& read = *reader.read;
    reader.row.number = ++read.seen;
    if (read.seen <= kRowsKept) {
        read.rows.push_back(std::move(reader.row));
    } else if (read.dropped_row == 0 && !is_blank_row(reader.row)) {
        read.dropped_row = read.seen;
    }
    reader.row = CsvRow();
}

// The next piece of `text` from `at` with every line end a LF, so that libcsv, told to
// report every line end outside a cell, gives one row for each: a CR LF and a CR alone
// are one row end each. Pieces keep the copy small beside the export.
constexpr std::size_t kPiece = std::size_t{64} << 10;

std::size_t next_piece(std::string_view text, std::size_t at, std::string& piece) {
    piece.clear();
    for (; at < text.size() && piece.size() < kPiece; ++at) {
        if (text[at] != '\r') {
            piece += text[at];
        } else if (at + 1 == text.size() || text[at + 1] != '\n') {
            piece += '\n';
        }
    }
    return at;
}

}  // namespace

std::string joined_words(std::string_view cell) {
    std::string field;
    bool gap = false;
    for (std::size_t at = 0; at < cell.size(); ++at) {
        const char c = cell[at];
        if (cell.substr(at).starts_with(kUtf8ByteOrderMark)) {
            at += kUtf8ByteOrderMark.size() - 1;
            continue;
        }
        if (is_table_space(c)) {
            gap = !field.empty();
            continue;
        }
        if (gap) {
            field += '_';
            gap = false;
        }
        field += c;
    }
    return field;
}

bool is_blank(std::string_view cell) {
    return std::all_of(cell.begin(), cell.end(), is_table_space);
}

std::string_view filled_text(const CsvRow& row, std::size_t index) {
    const std::size_t start = index == 0 ? 0 : row.filled[index - 1].end;
    return std::string_view(row.text).substr(start, row.filled[index].end - start);
}

bool is_blank_row(const CsvRow& row) {
    if (row.filled_past) {
        return false;
    }
    for (std::size_t i = 0; i < row.filled.size(); ++i) {
        if (!is_blank(filled_text(row, i))) {
            return false;
        }
    }
    return true;
}

std::size_t filled_cells(const CsvRow& row) {
    std::size_t filled = 0;
    for (std::size_t i = 0; i < row.filled.size(); ++i) {
        filled += is_blank(filled_text(row, i)) ? 0 : 1;
    }
    return filled;
}

CsvRows read_rows(std::string_view text, char separator) {
    CsvRows read;
    RowReader reader{&read, {}};
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
        throw std::bad_alloc();
    }
    csv_set_delim(&parser, static_cast<unsigned char>(separator));
    // libcsv grows its buffer of a cell by this much at a time: by its default 128 bytes,
    // a cell of megabytes would be copied over and over where realloc cannot grow in place.
    csv_set_blk_size(&parser, kPiece);
    std::string piece;
    int error = 0;
    bool whole = true;
    for (std::size_t at = 0; whole && at < text.size();) {
        at = next_piece(text, at, piece);
        whole = csv_parse(&parser, piece.data(), piece.size(), take_cell, take_row_end, &reader) == piece.size();
        error = csv_error(&parser);
    }
    if (whole && csv_fini(&parser, take_cell, take_row_end, &reader) != 0) {
        read.never_closes = true;
    }
    csv_free(&parser);
    if (!whole && error != CSV_EPARSE) {
        throw std::bad_alloc();
    }
    if (!whole || read.never_closes) {
        read.broken_row = read.seen + 1;
    }
    return read;
}

std::string_view cell_of(const CsvRow& row, std::size_t column) {
    const auto cell = std::lower_bound(row.filled.begin(), row.filled.end(), column,
                                       [](const FilledCell& filled, std::size_t c) { return filled.column < c; });
    if (cell == row.filled.end() || cell->column != column) {
        return {};
    }
    return filled_text(row, static_cast<std::size_t>(cell - row.filled.begin()));
}

}  // namespace tolvank
