#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "tests/e2e/StudioRun.h"

namespace {

// The sweeps' project, made once for the program.
class Sweeps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        project_ = new QTemporaryDir;
        std::string why;
        package_ = new std::string(e2e::writeSweepProject(project_->path(), why));
        if (package_->empty()) reason_ = new std::string(why);
    }
    static void TearDownTestSuite() {
        delete project_;
        delete package_;
        delete reason_;
    }
    void SetUp() override { ASSERT_FALSE(package_->empty()) << (reason_ != nullptr ? *reason_ : ""); }
    static QString package() { return QString::fromStdString(*package_); }

    inline static QTemporaryDir* project_ = nullptr;
    inline static std::string* package_ = nullptr;
    inline static std::string* reason_ = nullptr;
    QTemporaryDir home;
};

TEST_F(Sweeps, GeneratorWritesTheFourTrackPackage) {
    EXPECT_TRUE(QFileInfo(package()).isDir());
    const QStringList inside = QDir(package()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    EXPECT_FALSE(inside.isEmpty());
}

TEST_F(Sweeps, AccessibilityCheckPassesEveryBuiltInEditor) {
    const e2e::StudioRun run = e2e::runStudio(home, {"--open", package(), "--a11y-check"});
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList lines = run.lines();
    const QRegularExpression pass(R"(^PASS .+: [1-9]\d* controls, 0 without a name$)");
    EXPECT_EQ(lines.filter(pass).size(), 17) << run.out.toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression("^SKIP ")).isEmpty()) << run.out.toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression(R"(^INFO studio: \d+ controls, \d+ without a name$)")).size(), 1);
}

TEST_F(Sweeps, ArrangementCheckMakes75ChecksAndReportsWhatItFound) {
    const e2e::StudioRun run = e2e::runStudio(home, {"--open", package(), "--arrangement-check"});
    const QStringList lines = run.lines();
    ASSERT_FALSE(lines.isEmpty()) << run.err.right(3000).toStdString();
    EXPECT_EQ(lines.front(), "75 checks");
    const bool failed = !lines.filter(QRegularExpression("^FAIL ")).isEmpty();
    // The status says what the lines say; a consistent arrangement ends on the PASS line.
    EXPECT_EQ(run.status, failed ? 1 : 0) << run.out.toStdString();
    if (!failed) {
        EXPECT_TRUE(lines.back().startsWith("PASS arrangement stays consistent")) << run.out.toStdString();
    }
}

} // namespace
