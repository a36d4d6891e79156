/*
 * Checks that project settings keep a stored value, a stored empty value and a missing key apart.
 * The last two both read with length 0, so only the view's data pointer separates them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

namespace {

TEST(SettingsCalls, SetReplaceReadAndRemoveKeepEmptyValuesApartFromMissingKeys) {
    quorl_project project;
    ASSERT_EQ(quorl_project_set_setting(&project, "view:zoom", "1.50"), QUORL_STATUS_OK);
    quorl_string_view value = quorl_project_get_setting(&project, "view:zoom");
    ASSERT_EQ(value.length, 4u);
    // Compared by length and bytes, since a view carries its own length and no terminator is
    // assumed.
    EXPECT_EQ(std::memcmp(value.data, "1.50", 4), 0);

    ASSERT_EQ(quorl_project_set_setting(&project, "view:zoom", ""), QUORL_STATUS_OK);
    value = quorl_project_get_setting(&project, "view:zoom");
    EXPECT_NE(value.data, nullptr);
    EXPECT_EQ(value.length, 0u);

    ASSERT_EQ(quorl_project_set_setting(&project, "view:zoom", nullptr), QUORL_STATUS_OK);
    value = quorl_project_get_setting(&project, "view:zoom");
    EXPECT_EQ(value.data, nullptr);
    EXPECT_EQ(value.length, 0u);
    // Removing a key that was never stored succeeds, so a caller need not look first.
    EXPECT_EQ(quorl_project_set_setting(&project, "never-set", nullptr), QUORL_STATUS_OK);
    EXPECT_TRUE(project.settings.empty());
    // Settings are outside the project's history: no revision, no entry.
    EXPECT_EQ(project.service.revision(), 0u);
    EXPECT_EQ(project.ledger->commits.size(), 1u);
}

TEST(SettingsCalls, MissingProjectOrKeyIsRefusedAndReadsAsNone) {
    quorl_project project;
    EXPECT_EQ(quorl_project_set_setting(&project, "", "x"), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_set_setting(&project, nullptr, "x"), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_set_setting(nullptr, "k", "x"), QUORL_STATUS_INVALID_ARGUMENT);
    // None of the refused writes may leave an entry behind.
    EXPECT_TRUE(project.settings.empty());
    EXPECT_EQ(quorl_project_get_setting(&project, "").data, nullptr);
    EXPECT_EQ(quorl_project_get_setting(&project, nullptr).data, nullptr);
    // A read has no status to return, so a null view stands for bad arguments as well as missing
    // keys.
    EXPECT_EQ(quorl_project_get_setting(nullptr, "k").data, nullptr);
}

} // namespace
