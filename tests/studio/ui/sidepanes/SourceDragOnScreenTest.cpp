/*
 * Drives a real pointer drag from a source row to the arrangement and checks that a clip of that
 * source lands in the session. The test imports a silent WAV file, shows the pane and the canvas
 * side by side on one session, and hands the mouse moves to a separate xdotool process. Meanwhile
 * its own event loop serves the window until the session's state holds a clip or the wait runs
 * out.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "core/edit/WavWriter.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/controls/panes/PaneRow.h"
#include "studio/ui/controls/panes/PaneRowList.h"
#include "studio/ui/library/ProjectPane.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;

namespace {

// A real drag needs the X server's pointer and drag protocol: under Xvfb, driven by xdotool.
class SourceDragOnScreen : public SessionFixture {
protected:
    SourceDragOnScreen() {
        ThemeStore::shared().load(*preferences);
        make();
    }
};

TEST_F(SourceDragOnScreen, ASourceRowDraggedOntoTheArrangementBecomesAClip) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "a real drag needs an X server (run under Xvfb)";
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(session->tracks().addTrack(NewTrack::audio, std::string("Drums")));
    QTemporaryDir folder;
    quorl::edit::Buffer buffer;
    // 9600 frames at 48000 Hz make 0.2 seconds of silence; the checks look at the clip's source,
    // not its sound.
    buffer.left.assign(9600, 0.0f);
    buffer.right.assign(9600, 0.0f);
    std::string message;
    const std::string path = QDir(folder.path()).filePath(QStringLiteral("Loop.wav")).toStdString();
    ASSERT_TRUE(quorl::edit::writeWav(path, buffer, 48000.0, message)) << message;
    const auto id = session->importSource(path);
    ASSERT_TRUE(id) << noticeText();
    Session::setRunningTests(false); // the real pointer, not the test stand-ins

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* pane = new ProjectPane(*session, &window);
    pane->setFixedWidth(280);
    row->addWidget(pane);
    auto* canvas = new ArrangementCanvas(*session, &window);
    row->addWidget(canvas, 1);
    window.resize(1000, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    ASSERT_EQ(pane->listedSources().size(), 1u);
    PaneRow* source = pane->sourceList()->row(0);
    ASSERT_NE(source, nullptr);
    // xdotool moves the pointer in screen coordinates, so both ends are mapped to global, which
    // needs the window already shown and laid out.
    const QPoint from = source->mapToGlobal(source->rect().center());
    const QPoint to = canvas->mapToGlobal(QPoint(240, 40));

    const auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    QStringList script{"mousemove"};
    // The first move covers 12 + 4 = 16 pixels, past Qt's default drag distance of 10. The pauses
    // give the window time to handle each step before the next.
    script << at(from) << "mousedown" << "1" << "mousemove" << at(from + QPoint(12, 4)) << "sleep" << "0.3"
           << "mousemove" << at(from + QPoint(40, 8)) << "sleep" << "0.3" << "mousemove" << at(to) << "sleep"
           << "0.3" << "mousemove" << at(to + QPoint(2, 2)) << "sleep" << "0.3" << "mouseup" << "1";
    // Started without blocking, because this thread must keep handling events while the pointer
    // moves.
    QProcess driver;
    driver.setProcessChannelMode(QProcess::MergedChannels);
    driver.start(xdotool, script);
    ASSERT_TRUE(driver.waitForStarted());
    // The drag runs its own loop until the button goes up; the drop lands on a later turn.
    const bool placed = QTest::qWaitFor([&] { return !session->state().audioClips.notes().empty(); }, 10000);
    driver.waitForFinished(5000);
    // Set back before the next assertion: a failed ASSERT_TRUE returns at once, and the static
    // setting would carry over into later tests.
    Session::setRunningTests(true);
    ASSERT_TRUE(placed) << "no clip arrived; driver: " << driver.readAll().toStdString() << "; " << noticeText();
    EXPECT_EQ(session->state().audioClips.notes()[0].sourceID, *id);
}

} // namespace
