// The suffix array against the suffixes sorted the slow way, on texts where induced sorting
// recurses: few symbols, long runs, repeats of repeats.
#include "core/suffix_array.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace tolvank {
namespace {

// Checks suffix_array() against an order made by comparing whole suffixes from their start
// positions, on random texts and on a few small enough to order by hand. A suffix that begins
// another one sorts before it, so {1, 1} gives {1, 0}. The fixed seed brings a failing round back
// on the next run.
std::vector<std::uint32_t> sorted_slowly(const std::vector<std::int32_t>& text) {
    std::vector<std::uint32_t> order(text.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::lexicographical_compare(text.begin() + a, text.end(), text.begin() + b, text.end());
    });
    return order;
}

TEST(SuffixArray, SortsEverySuffixAsTheSlowWayDoes) {
    std::mt19937 random(3);
    for (int round = 0; round < 3000; ++round) {
        // The largest symbol, itself included in the draw below: 1 or 2 on every third round,
        // which leaves two or three symbols, else 1 to 40.
        const auto upper = static_cast<std::int32_t>(1 + random() % (round % 3 == 0 ? 2 : 40));
        std::vector<std::int32_t> text(random() % 200);
        for (std::int32_t& symbol : text) {
            symbol = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(upper + 1));
        }
        if (round % 5 == 0 && text.size() > 4) {  // a repeated piece, repeated again
            // At most 4, so the size check above keeps the period inside the text. With period 1
            // the whole text becomes one run.
            const std::size_t period = 1 + random() % 4;
            for (std::size_t i = period; i < text.size(); ++i) {
                text[i] = text[i % period];
            }
        }
        ASSERT_EQ(suffix_array(text, upper), sorted_slowly(text)) << "round " << round;
    }
}

TEST(SuffixArray, TinyTexts) {
    EXPECT_EQ(suffix_array(std::vector<std::int32_t>{}, 1), std::vector<std::uint32_t>{});
    EXPECT_EQ(suffix_array(std::vector<std::int32_t>{1}, 1), std::vector<std::uint32_t>{0});
    EXPECT_EQ(suffix_array(std::vector<std::int32_t>{1, 1}, 1), (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(suffix_array(std::vector<std::int32_t>{0, 1}, 1), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(suffix_array(std::vector<std::int32_t>{1, 0}, 1), (std::vector<std::uint32_t>{1, 0}));
}

}  // namespace
}  // namespace tolvank
