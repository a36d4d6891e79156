/*
 * Drags the stock delay row from the device browser onto a mixer strip with the real X11 pointer
 * and checks that the device lands on that strip's track. One window holds both widgets, and
 * xdotool runs as a separate process that moves the pointer while this process turns its event
 * loop. The row and strip positions are worked out first, in screen coordinates; afterwards the
 * session state is polled until a device appears. The test skips itself when the platform is not
 * xcb or the tool is missing.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QDrag>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/library/DeviceBrowser.h"
#include "studio/ui/mixer/ChannelStrip.h"
#include "studio/ui/mixer/MixerPanel.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;

namespace {

// A real drag needs the X server's pointer and drag protocol: under Xvfb, driven by xdotool.
class DeviceDragOnScreen : public SessionFixture {
protected:
    // The component catalogue is shared by the whole process, so the previous list is saved before
    // the stock set replaces it, and the destructor puts it back for later tests.
    DeviceDragOnScreen() {
        ThemeStore::shared().load(*preferences);
        make();
        saved = PluginCatalogStore::shared().components();
        PluginCatalogStore::shared().setComponents(PluginCatalog::stock());
    }
    ~DeviceDragOnScreen() override {
        PluginCatalogStore::shared().setComponents(saved);
        DeviceDrag::current().reset();
    }
    std::vector<PluginComponent> saved;
};

TEST_F(DeviceDragOnScreen, ARowDraggedOntoAStripAddsItsDeviceToThatTrack) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "a real drag needs an X server (run under Xvfb)";
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    const auto track = session->tracks().addTrack(NewTrack::audio, std::string("Keys"));
    ASSERT_TRUE(track);
    Session::setRunningTests(false); // the real pointer, not the test stand-ins

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* browser = new DeviceBrowser(*session, &window);
    browser->setFixedWidth(260);
    row->addWidget(browser);
    auto* mixer = new MixerPanel(*session, &window);
    row->addWidget(mixer, 1);
    window.resize(900, 460);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // -1 means not found, and the assertion after the loop stops the test before it could be used
    // as a row.
    int index = -1;
    for (std::size_t i = 0; i < browser->lines().size(); ++i)
        if (browser->lines()[i].item && browser->lines()[i].item->id() == "stock:effect:delay") index = int(i);
    ASSERT_GE(index, 0);
    QListView* list = browser->list();
    // The row has to be scrolled into view and the events processed before its rectangle is read,
    // or the press could land outside the viewport.
    list->scrollTo(list->model()->index(index, 0));
    QCoreApplication::processEvents();
    const QPoint from = list->viewport()->mapToGlobal(list->visualRect(list->model()->index(index, 0)).center());
    ChannelStrip* strip = mixer->strip(*track);
    ASSERT_NE(strip, nullptr);
    const QPoint to = strip->mapToGlobal(QPoint(ChannelStrip::width / 2, strip->height() - 60));

    const auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    // The first nudge of (12, 4) has a Manhattan length of 16, past Qt's default drag distance of
    // 10. The four pauses add up to 1.2 seconds, well inside the ten-second wait below.
    QStringList script{"mousemove"};
    script << at(from) << "mousedown" << "1" << "mousemove" << at(from + QPoint(12, 4)) << "sleep" << "0.3"
           << "mousemove" << at(from + QPoint(40, 8)) << "sleep" << "0.3" << "mousemove" << at(to) << "sleep"
           << "0.3" << "mousemove" << at(to + QPoint(2, 2)) << "sleep" << "0.3" << "mouseup" << "1";
    bool started = false;
    // The hook still runs the real drag; it only notes that one began, so a failure message can
    // tell a missed start from a missed drop.
    browser->dragExec = [&](QDrag& drag, Qt::DropActions actions) {
        started = true;
        return drag.exec(actions);
    };
    QProcess driver;
    driver.setProcessChannelMode(QProcess::MergedChannels);
    driver.start(xdotool, script);
    ASSERT_TRUE(driver.waitForStarted());
    // The drag runs its own loop until the button goes up; then the drop is read on a later turn.
    const bool added = QTest::qWaitFor([&] { return !session->state().devicesOn(*track).empty(); }, 10000);
    driver.waitForFinished(5000);
    Session::setRunningTests(true);
    ASSERT_TRUE(added) << "no device arrived on the strip's track; drag started: " << started << "; driver: "
                       << driver.readAll().toStdString() << " from " << from.x() << "," << from.y() << " to " << to.x()
                       << "," << to.y();
    EXPECT_EQ(session->state().devicesOn(*track).front().plugin, "stock:effect:delay");
    EXPECT_FALSE(DeviceDrag::current());
}

} // namespace
