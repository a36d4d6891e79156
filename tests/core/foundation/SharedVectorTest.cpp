#include "core/foundation/SharedVector.h"

#include <gtest/gtest.h>

using Vector = quorl::foundation::SharedVector<int>;

TEST(SharedVector, AbsentListReadsEmptyWithVersionZero) {
    Vector v;
    EXPECT_EQ(v.version(), 0u);
    EXPECT_TRUE(v.notes().empty());
    EXPECT_EQ(&v.items(), &Vector::none());
}

TEST(SharedVector, FirstEditGivesEmptyListWithPositiveVersion) {
    Vector v;
    auto& items = v.edit();
    EXPECT_TRUE(items.notes.empty());
    EXPECT_GT(v.version(), 0u);
}

TEST(SharedVector, EditOfSharedListCopiesAndLeavesOtherUntouched) {
    Vector a;
    a.edit().notes = {1, 2, 3};
    Vector b = a;
    const auto versionBefore = a.version();
    const int* storageBefore = a.notes().data();
    EXPECT_TRUE(a.sharesStorageWith(b));

    b.edit().notes.push_back(4);
    EXPECT_EQ(a.notes(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a.version(), versionBefore);
    EXPECT_NE(b.version(), versionBefore);
    EXPECT_FALSE(a == b);

    // Now sole owner: a second edit re-versions in place without copying.
    const auto versionAfterCopy = b.version();
    const int* storageB = b.notes().data();
    b.edit();
    EXPECT_NE(b.version(), versionAfterCopy);
    EXPECT_EQ(b.notes().data(), storageB);
    EXPECT_EQ(a.notes().data(), storageBefore);
}

TEST(SharedVector, AbsentEqualsEmptyAndContentsCompareByValue) {
    Vector absent;
    Vector empty;
    empty.edit();
    EXPECT_TRUE(absent == empty);
    Vector x, y;
    x.edit().notes = {5};
    y.edit().notes = {5};
    EXPECT_TRUE(x == y);
    EXPECT_NE(x.version(), y.version());
}
