/*
 * Feeds text to the version, update feed and bundle readers and compares the results with tables
 * of accepted and refused input. Versions and feeds that can't be read come back as an empty
 * optional, while a bundle is always built and puts defaults in place of unreadable keys. Feeds
 * are also written out and read back, which ties the writer to the reader's rules.
 */
#include <gtest/gtest.h>

#include "studio/ui/app/AppVersion.h"
#include "studio/ui/app/TesterSupport.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace quorl::studio;

namespace {
// Sets the three fields a feed can't do without and leaves the optional ones at their defaults, so
// a comparison also shows that the reader left them unset.
UpdateFeed feedOf(std::string version, std::int64_t build, std::string url) {
    UpdateFeed feed;
    feed.version = std::move(version);
    feed.build = build;
    feed.url = std::move(url);
    return feed;
}
} // namespace

TEST(AppVersion, ReadsOneToThreeSignedDecimalPieces) {
    struct Case {
        std::string text;
        std::optional<AppVersion> read;
    };
    // Empty pieces are skipped and missing ones become zero, so ".3" reads as 3.0.0, but "..." has
    // no piece at all and is refused. A sign needs digits after it. Each piece must fit a signed
    // 64-bit number: 9223372036854775807 is read and one more is not.
    const std::vector<Case> cases{
        {"2", AppVersion{2, 0, 0}},
        {"1.4", AppVersion{1, 4, 0}},
        {"1.4.2", AppVersion{1, 4, 2}},
        {"01.02", AppVersion{1, 2, 0}},
        {"+1.4", AppVersion{1, 4, 0}}, // from_chars alone refuses the plus
        {"-1.4", AppVersion{-1, 4, 0}},
        {"1..2", AppVersion{1, 2, 0}},
        {".3", AppVersion{3, 0, 0}},
        {"3.", AppVersion{3, 0, 0}},
        {"9223372036854775807.-9223372036854775808", AppVersion{INT64_MAX, INT64_MIN, 0}},
        {"9223372036854775808", std::nullopt},
        {"1.-9223372036854775809", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.4b", std::nullopt},
        {"v1.4", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.3\n", std::nullopt},
        {"1. 2", std::nullopt},
        {"+", std::nullopt},
        {"1.+.2", std::nullopt},
        {"--1", std::nullopt},
        {"", std::nullopt},
        {"...", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AppVersion::read(c.text), c.read) << "\"" << c.text << "\"";
}

TEST(AppVersion, PrintsAllThreeNumbersAndOrdersByEach) {
    EXPECT_EQ(AppVersion::read("14")->description(), "14.0.0");
    EXPECT_EQ((AppVersion{-1, 4, 0}).description(), "-1.4.0");
    // Pieces compare as numbers: 10 is greater than 9, although "1.10.0" sorts before "1.9.99" as
    // text.
    EXPECT_GT(*AppVersion::read("1.10.0"), *AppVersion::read("1.9.99"));
    EXPECT_LT(*AppVersion::read("-1.0.0"), *AppVersion::read("0.0.0"));
    EXPECT_EQ(*AppVersion::read("1.4"), *AppVersion::read("1.4.0"));
    EXPECT_LT(*AppVersion::read("14.5"), *AppVersion::read("14.5.1"));
}

TEST(UpdateFeed, ReadsTheDocumentAndRefusesWhatIsNotAFeed) {
    // The values follow the field order of UpdateFeed: version, build, url, notes, date,
    // notesList, minimumSystem, remote.
    const UpdateFeed full{"1.2", 34, "https://example.org/q.tar.gz", "Faster", "2026-12-01",
                          std::vector<std::string>{"One", "Two"}, "6.1", "2.0"};
    struct Case {
        std::string json;
        std::optional<UpdateFeed> read;
    };
    // A null optional field counts as absent and an unknown key is ignored, but a wrong type
    // refuses the whole feed, even in an optional field such as notes. The build has to be written
    // as an integer: 3e1 equals 30, yet JSON parsing makes it a floating-point number, so it is
    // refused.
    const std::vector<Case> cases{
        {R"({"version":"1.2","build":34,"url":"https://example.org/q.tar.gz"})",
         feedOf("1.2", 34, "https://example.org/q.tar.gz")},
        {R"({"version":"1.2","build":34,"url":"https://example.org/q.tar.gz","notes":"Faster","date":"2026-12-01",
            "notesList":["One","Two"],"minimumSystem":"6.1","remote":"2.0","extra":{"a":1}})",
         full},
        {R"({"version":"1.2","build":34,"url":"https://example.org/q.tar.gz","notes":null,"notesList":null})",
         feedOf("1.2", 34, "https://example.org/q.tar.gz")},
        {R"({"version":"1","build":-3,"url":"http://x/"})", feedOf("1", -3, "http://x/")},
        // A file URL reads as a feed: the update check is what refuses it.
        {R"({"version":"1","build":1,"url":"file:///etc/passwd"})", feedOf("1", 1, "file:///etc/passwd")},
        {R"({"version":"1.2","url":"https://x/"})", std::nullopt},             // no build
        {R"({"version":"1.2","build":"34","url":"https://x/"})", std::nullopt}, // build as text
        {R"({"version":"1.2","build":34.5,"url":"https://x/"})", std::nullopt},
        {R"({"version":"1.2","build":3e1,"url":"https://x/"})", std::nullopt},
        {R"({"version":"1.2","build":9223372036854775808,"url":"https://x/"})", std::nullopt},
        {R"({"version":"1.2","build":34,"url":"not a url"})", std::nullopt},
        {R"({"version":"1.2","build":34,"url":""})", std::nullopt},
        {R"({"version":"1.2","build":34})", std::nullopt},
        {R"({"version":1.2,"build":34,"url":"https://x/"})", std::nullopt},
        {R"({"version":"1","build":1,"url":"https://x/","notesList":["a",2]})", std::nullopt},
        {R"({"version":"1","build":1,"url":"https://x/","notes":5})", std::nullopt},
        {R"([{"version":"1","build":1,"url":"https://x/"}])", std::nullopt},
        {"<html>Not found</html>", std::nullopt},
        {"", std::nullopt},
        {R"({"version":"1","build":NaN,"url":"https://x/"})", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto feed = UpdateFeed::read(c.json, &error);
        EXPECT_EQ(feed, c.read) << c.json;
        // The error text is filled exactly when no feed is returned, so a caller can rely on
        // either one.
        EXPECT_EQ(error.empty(), feed.has_value()) << c.json;
    }
}

TEST(UpdateFeed, WritesOnlyPresentFieldsAndReadsBackTheSame) {
    const UpdateFeed bare = feedOf("1.0", 12, "https://example.org/");
    const auto written = nlohmann::json::parse(bare.write());
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    // nlohmann::json keeps object keys sorted, so this order is alphabetical and says nothing
    // about the order of writing.
    EXPECT_EQ(keys, (std::vector<std::string>{"build", "url", "version"}));
    EXPECT_TRUE(written["build"].is_number_integer());

    // The second feed has an empty notesList, which must come back as an empty list and not as a
    // missing one. The builds at both 64-bit limits would lose digits if they passed through a
    // double.
    const std::vector<UpdateFeed> feeds{
        bare,
        {"2.0 beta", INT64_MIN, "http://h/p?q=1", "n", "d", std::vector<std::string>{}, "5", "r"},
        {"\u00e9t\u00e9", INT64_MAX, "https://x/y", std::nullopt, std::nullopt, std::vector<std::string>{"\u2022"},
         std::nullopt, std::nullopt},
    };
    for (const UpdateFeed& feed : feeds) EXPECT_EQ(UpdateFeed::read(feed.write()), feed) << feed.write();
}

TEST(TesterSupportBundle, ReadsTheBuildsKeys) {
    using TesterSupport::Bundle;
    // The arguments are version, build, support address and feed URL. Empty ones give "dev", 0 and
    // two unset optionals.
    const Bundle empty = Bundle::from("", "", "", "");
    EXPECT_EQ(empty.version, "dev");
    EXPECT_EQ(empty.build, 0);
    EXPECT_FALSE(empty.supportEmail);
    EXPECT_FALSE(empty.updateFeed);
    struct Case {
        std::string bundleVersion;
        std::int64_t build;
    };
    // The whole text must be one signed integer that fits 64 bits; otherwise the build falls back
    // to 0. "1.2.3" is therefore 0 and not 1.
    for (const Case& c : std::vector<Case>{{"12", 12}, {"+12", 12}, {"-3", -3}, {"1.2.3", 0}, {" 12", 0}, {"12a", 0},
                                           {"99999999999999999999", 0}})
        EXPECT_EQ(Bundle::from("1.0", c.bundleVersion, "", "").build, c.build) << c.bundleVersion;
    const Bundle set = Bundle::from("1.0", "12", "help@example.org", "https://example.org/feed.json");
    EXPECT_EQ(set.version, "1.0");
    EXPECT_EQ(set.supportEmail, "help@example.org");
    EXPECT_EQ(set.updateFeed, "https://example.org/feed.json");
    // Text that isn't a URL leaves the feed unset, the same as an empty key.
    EXPECT_FALSE(Bundle::from("1.0", "12", "", "no url here").updateFeed);
}
