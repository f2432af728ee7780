#pragma once

// A finding of the import and its text, as every part of the import adds one.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "import/csv_import.hpp"

namespace tolvank {

// `format`, one of texts.hpp's, with its arguments filled in.
template <typename... Args>
std::string text_of(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

inline void add(std::vector<ImportFinding>& findings, std::size_t row, Severity severity, std::string text) {
    findings.push_back({row, severity, std::move(text)});
}

}  // namespace tolvank
