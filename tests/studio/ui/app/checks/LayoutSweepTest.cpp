#include <gtest/gtest.h>

#include "studio/ui/app/checks/LayoutSweep.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <set>

namespace {

using namespace quorl::studio;

std::vector<LayoutSweep::Shot> shots(int count) {
    std::vector<LayoutSweep::Shot> out;
    for (int i = 0; i < count; ++i) {
        QImage picture(400 + 40 * i, 300, QImage::Format_RGB32);
        picture.fill(QColor(200, 30 + 20 * i, 90));
        out.push_back({QSize(560, 320), picture});
    }
    return out;
}

TEST(LayoutSheet, LaysShotsOutInThreeColumnsOfScaledPicturesUnderTheirLabels) {
    const QImage sheet = LayoutSweep::sheet(shots(4), "reverb");
    EXPECT_EQ(sheet.size(), QSize(2460, 1092));
    // Background grey, the first picture enlarged into the image area, the fourth at the left
    // of the second row, the rest of the second row empty.
    EXPECT_EQ(sheet.pixelColor(2459, 1091), QColor(46, 46, 46));
    EXPECT_EQ(sheet.pixelColor(8 + 10, 26 + 10), QColor(200, 30, 90));
    EXPECT_EQ(sheet.pixelColor(8 + 10, 546 + 26 + 10), QColor(200, 90, 90));
    EXPECT_EQ(sheet.pixelColor(820 + 8 + 10, 546 + 26 + 10), QColor(46, 46, 46));
    // The label band holds white text.
    bool white = false;
    for (int x = 8; x < 200 && !white; ++x)
        for (int y = 5; y < 26 && !white; ++y) white = sheet.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(white);
}

TEST(LayoutSheet, IsWrittenWholeOrFailsWithItsReason) {
    QTemporaryDir folder;
    const QString file = folder.filePath("tape.png");
    EXPECT_EQ(LayoutSweep::writeSheet(shots(9), "tape", file), std::nullopt);
    QImageReader reader(file);
    EXPECT_EQ(reader.size(), QSize(2460, 1638));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"tape.png"}); // no temporary left
    // A sweep that captured nothing has no sheet to write, and says so.
    EXPECT_TRUE(LayoutSweep::writeSheet({}, "empty", folder.filePath("empty.png")).has_value());
    EXPECT_FALSE(QFile::exists(folder.filePath("empty.png")));

    // A folder that is a file: no one, not even an administrator, can write into it.
    const auto refused = LayoutSweep::writeSheet(shots(1), "delay", folder.filePath("tape.png/delay.png"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->empty());
}

TEST(LayoutSheet, NamesComeFromTheIdentifiersLastPartOrFallBack) {
    const std::pair<const char*, const char*> cases[] = {
        {"stock:effect:reverb", "reverb"}, {"stock:instrument:mavil-classic:", "mavil-classic"},
        {":::", "device"},                {"", "device"},
        {"stock:effect:..", "device"},     {"stock:effect:a/b", "device"},
    };
    for (const auto& [identifier, name] : cases) EXPECT_EQ(LayoutSweep::targetName(identifier), name) << identifier;
    EXPECT_EQ(LayoutSweep::sizes().size(), 9u);
}

} // namespace
