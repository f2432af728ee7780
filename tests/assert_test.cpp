// The test, strict and sanitizer builds keep assert live, so that the records' invariants
// are checked wherever the tests run: a build that defines NDEBUG fails here.
#include <gtest/gtest.h>

#include <cassert>

namespace tolvank {
namespace {

TEST(Build, AssertsAreLive) {
    [[maybe_unused]] const int zero = 0;
    EXPECT_DEATH(assert(zero == 1), "zero == 1");
}

}  // namespace
}  // namespace tolvank
