/*
 * Checks that one launch holds a runtime folder and later launches pass their file list to it and
 * exit. Most of this runs through a probe program started as real child processes, which reports
 * on standard output one line at a time. The refusal of an unsuitable folder and the parsing of
 * the arguments are checked in the test's own process.
 */
#include <gtest/gtest.h>

#include "studio/ui/app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace quorl::studio;

// Two real launches over one temporary runtime folder. Every wait is on the other process's
// output or exit, never on the clock.
class HandOver : public ::testing::Test {
protected:
    HandOver() { folder = root.filePath("Quorl"); }
    QProcess* start(QStringList arguments) {
        auto* p = new QProcess;
        processes.emplace_back(p);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->setWorkingDirectory(root.path());
        p->start(QStringLiteral(QUORL_SINGLE_INSTANCE_PROBE), QStringList{folder} + arguments);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    static QString line(QProcess& p) {
        // A chunk of output may end mid-line, so this waits until a whole line is buffered. A
        // timeout or an exit gives an empty string, which fails the caller's comparison instead of
        // hanging.
        while (!p.canReadLine())
            if (!p.waitForReadyRead(30000)) return {};
        return QString::fromUtf8(p.readLine()).trimmed();
    }
    QTemporaryDir root;
    QString folder;
    // Declared after root so that it is destroyed first: the children are gone before their folder
    // is removed.
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(HandOver, SecondLaunchHandsItsFilesToTheFirstAndEnds) {
    QProcess* first = start({});
    // Reading this line first ensures the folder is claimed before the second launch starts.
    ASSERT_EQ(line(*first), "primary");
    struct stat info {};
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is private";

    QProcess* second = start({"--files", "/music/a b.wav", "song.quorl"});
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(second->readAllStandardOutput()).trimmed(), "handed");
    EXPECT_EQ(line(*first), "got:/music/a b.wav");
    EXPECT_EQ(line(*first), "got:" + root.filePath("song.quorl")) << "relative paths are the launcher's";
    EXPECT_EQ(line(*first), "end 2");
    ASSERT_TRUE(first->waitForFinished(30000));

    // The lock went with the first launch: the next one takes it.
    QProcess* third = start({});
    EXPECT_EQ(line(*third), "primary");
    QProcess* raise = start({}); // no documents: a request to raise the studio
    ASSERT_TRUE(raise->waitForFinished(30000));
    EXPECT_EQ(raise->exitCode(), 0);
    EXPECT_EQ(line(*third), "end 0");
    ASSERT_TRUE(third->waitForFinished(30000));
}

TEST_F(HandOver, AFolderThatIsNotPrivateIsRefused) {
    ASSERT_TRUE(QDir(root.path()).mkdir("Quorl"));
    // Set explicitly, since the mode mkdir gives depends on the umask.
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0755), 0);
    auto claim = SingleInstance::claim(folder.toStdString(), {});
    EXPECT_EQ(claim.role, SingleInstance::Role::unavailable);
    EXPECT_FALSE(claim.problem.empty());
}

TEST(FilesArguments, EverythingAfterTheFlagMadeAbsolute) {
    const std::vector<std::string> args{"QuorlMac", "--open", "x", "--files", "/a.wav", "", "b.quorl"};
    const auto files = filesArguments(args);
    // Three arguments follow the flag, but the empty one is dropped.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "/a.wav");
    EXPECT_EQ(files[1].front(), '/');
    EXPECT_TRUE(filesArguments(std::vector<std::string>{"QuorlMac", "--open", "x"}).empty());
}

} // namespace
