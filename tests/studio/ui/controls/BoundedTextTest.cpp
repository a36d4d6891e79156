#include "studio/ui/controls/text/BoundedText.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTextBoundaryFinder>

#include <string>

using quorl::studio::boundedText;
using quorl::studio::kMostShownCharacters;

namespace {

int characters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

QString repeated(const QString& unit, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

const QString kMore = QStringLiteral("\u2026");

struct BoundCase {
    const char* name;
    QString text;
    bool cut;
};

// Characters are what a person counts: an accented letter written as a letter and a mark,
// a flag of two code points and a letter outside the BMP each count once and are never split.
TEST(BoundedText, KeepsShortTextsWholeAndCutsLongOnesAtACharacter) {
    const QString e = QStringLiteral("e\u0301");                  // e + combining acute
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");  // regional indicators F, R
    const QString clef = QStringLiteral("\U0001D11E");            // a surrogate pair
    const BoundCase cases[] = {
        {"empty", QString(), false},
        {"short", QStringLiteral("Lead Vocal"), false},
        {"exactly the limit", repeated(QStringLiteral("a"), kMostShownCharacters), false},
        {"one past the limit", repeated(QStringLiteral("a"), kMostShownCharacters + 1), true},
        {"marks at the limit", repeated(e, kMostShownCharacters), false},
        {"marks past the limit", repeated(e, kMostShownCharacters + 1), true},
        {"flags past the limit", repeated(flag, kMostShownCharacters + 5), true},
        {"surrogates past the limit", repeated(clef, kMostShownCharacters + 1), true},
        {"one letter with endless marks", QStringLiteral("a") + repeated(QStringLiteral("\u0301"), 20000), true},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = boundedText(QStringView(c.text));
        const QString fromUtf8 = boundedText(std::string_view(c.text.toStdString()));
        EXPECT_EQ(shown, fromUtf8);
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        ASSERT_TRUE(shown.endsWith(kMore));
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(c.text.startsWith(kept));
        EXPECT_LE(characters(kept), kMostShownCharacters);
        // Cut on a character boundary: what is kept is whole characters of the text.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, c.text);
        finder.setPosition(kept.size());
        EXPECT_TRUE(finder.isAtBoundary());
    }
}

// Sixteen megabytes of text give the same bounded start as its first few kilobytes.
TEST(BoundedText, AHugeTextCostsOnlyWhatIsKept) {
    std::string huge;
    while (huge.size() < (std::size_t{16} << 20)) huge += "Stem \u00E9t\u00E9 ";
    const QString shown = boundedText(std::string_view(huge));
    EXPECT_TRUE(shown.endsWith(kMore));
    EXPECT_EQ(characters(shown.chopped(1)), kMostShownCharacters);
    EXPECT_EQ(shown, boundedText(std::string_view(huge).substr(0, 64 * 1024)));
}

} // namespace
