// Letter case aside for headings: the folding table against the C library's own case
// mappings of every code point it covers, and headings that must and must not meet.
#include "core/letter_case.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>
#include <utility>

namespace tolvank {
namespace {

// The blocks whose letters fold_letter() covers.
constexpr std::pair<char32_t, char32_t> kCovered[] = {
    {0x0000, 0x052F}, {0x0531, 0x0587}, {0x1E00, 0x1FFF}, {0x2100, 0x214F}, {0xFF21, 0xFF5A},
};

bool covered(char32_t c) {
    for (const auto& [first, last] : kCovered) {
        if (c >= first && c <= last) {
            return true;
        }
    }
    return false;
}

// The C library's mappings, in a UTF-8 locale, are an independent account of which
// letters are one letter in two cases.
class CLibraryCase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "no C.UTF-8 locale";
    }
    void TearDown() override {
        std::setlocale(LC_CTYPE, "C");
    }
};

char32_t lower(char32_t c) {
    return static_cast<char32_t>(std::towlower(static_cast<std::wint_t>(c)));
}
char32_t upper(char32_t c) {
    return static_cast<char32_t>(std::towupper(static_cast<std::wint_t>(c)));
}

TEST_F(CLibraryCase, EveryCoveredLetterFoldsWithItsOtherCase) {
    std::size_t letters = 0;
    for (const auto& [first, last] : kCovered) {
        for (char32_t c = first; c <= last; ++c) {
            const char32_t folded = fold_letter(c);
            EXPECT_EQ(fold_letter(folded), folded) << std::hex << static_cast<unsigned>(c);
            // It folds to itself, its lower case or its upper case's lower case: never to
            // another letter.
            EXPECT_TRUE(folded == c || folded == lower(c) || folded == lower(upper(c)))
                << std::hex << static_cast<unsigned>(c) << " folds to " << static_cast<unsigned>(folded);
            for (const char32_t other : {lower(c), upper(c)}) {
                if (other != c && covered(other)) {
                    EXPECT_EQ(folded, fold_letter(other))
                        << std::hex << static_cast<unsigned>(c) << " and " << static_cast<unsigned>(other);
                    ++letters;
                }
            }
        }
    }
    // The table is no empty one that the loop above could not fault.
    EXPECT_GT(letters, 1000u);
}

TEST_F(CLibraryCase, CodePointsOutsideTheTableStayAsTheyAre) {
    for (const char32_t c : {U'0', U'_', U'\u00D7', U'\u00DF', U'\u2013', U'\u4E2D', U'\U0001F600', U'\u0600'}) {
        EXPECT_EQ(fold_letter(c), c) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(HeadingKey, MeetsLetterCaseAndSpacingAside) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"FÖRNAMN", "Förnamn", true},
        {"ÉLÈVE", "élève", true},
        {"ΌΝΟΜΑ", "όνομα", true},
        {"ΕΠΏΝΥΜΟΣ", "επώνυμος", true},  // the final sigma
        {"ФАМИЛИЯ", "фамилия", true},
        {"ЁЖ", "ёж", true},
        {"ŁUKASZ", "łukasz", true},
        {"ＩＤ", "ｉｄ", true},  // fullwidth letters
        {"Student\u00A0no.", "student no.", true},
        {"Student\u202Fno.", "STUDENT\tNO.", true},
        {"  Student   no. ", "Student_no.", true},
        {"\xEF\xBB\xBFName", "name", true},
        {"Förnamn", "Fornamn", false},
        {"Name", "Names", false},
        {"Student no.", "Studentno.", false},
        {"ИМЯ", "ИМЧ", false},
        {"\xFF\xFE", "\xFF\xFE", true},  // no UTF-8: the bytes as they are
        {"\xC3", "\xC3\xA4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heading_key(c.a) == heading_key(c.b), c.same) << c.a << " / " << c.b;
    }
    EXPECT_EQ(heading_key("  ÄR\u00A0\u00A0Ok "), "är ok");
}

}  // namespace
}  // namespace tolvank
