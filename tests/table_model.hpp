#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvank::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

// What a table of `bytes` must load as, worked out the slow, literal way: the file
// without a UTF-8 byte order mark at its very start, as DOS text mode gives it, a
// counting pass and a filling pass over its lines, and fields split by a standard
// stream. Nothing when the table is abnormal.
std::optional<Entries> model_table(std::string_view bytes);

// The listing file that `entries` give with the marks `marks` ('0' or '1' each).
std::string model_listing(const Entries& entries, const std::string& marks);

}  // namespace tolvank::testing
