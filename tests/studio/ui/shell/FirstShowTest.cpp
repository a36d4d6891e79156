// Every built-in instrument in the dock and every device window, shown once at its default size
// with no resize afterwards, on an X server under a window manager: what is shown fills the
// space it was given. Off an X server, or without a window manager, the cases skip themselves.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScrollArea>

#include <functional>
#include <string>
#include <vector>

#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/sampler/InstrumentPanel.h"
#include "studio/ui/sampler/SamplerWindowContent.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/shell/CenterColumn.h"
#include "studio/ui/shell/StudioWindow.h"
#include "tests/studio/ui/plugins/PluginWindowsFixture.h"
#include "tests/studio/ui/plugins/WindowManagerWaits.h"

namespace {

using namespace quorl::studio;

// A few turns of the loop: queued refreshes, layout requests and deferred deletes.
void turns() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::string where(const QWidget& widget) {
    std::string path;
    for (const QWidget* at = &widget; at != nullptr; at = at->parentWidget())
        path = std::string(at->metaObject()->className()) + "/" + path;
    return path;
}

// What of `root` does not fill its space: a scroll view shown inside it whose content is
// narrower or shorter than its viewport.
std::vector<std::string> unfilled(const QWidget& root) {
    std::vector<std::string> out;
    for (const QScrollArea* area : root.findChildren<QScrollArea*>()) {
        if (!area->isVisible() || area->widget() == nullptr) continue;
        const QSize view = area->viewport()->size(), content = area->widget()->size();
        if (content.width() < view.width() || content.height() < view.height())
            out.push_back(where(*area) + " holds " + std::to_string(content.width()) + "x" +
                          std::to_string(content.height()) + " in " + std::to_string(view.width()) + "x" +
                          std::to_string(view.height()));
    }
    return out;
}

class FirstShowOnX11 : public PluginWindowsFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "not on an X server";
        if (!windowManagerOwnsTheScreen()) GTEST_SKIP() << "no window manager owns the screen";
        Session* s = session.get();
        PluginHost::parameterEditor = [s](const std::string& id) { return StockEditors::controller(id, *s); };
        PluginHost::samplerEditor = [s](const std::string& id) { return SamplerWindowContent::controller(*s, id); };
    }
    void TearDown() override { PluginHost::samplerEditor = nullptr; }
    // One instrument track for each case: a built-in instrument, the sampler, a kit or none.
    struct Case {
        std::string name;
        std::function<void(const std::string& track)> add;
    };
    std::vector<Case> instruments() {
        std::vector<Case> out;
        for (const PluginComponent& c : PluginCatalogStore::shared().components())
            if (c.format == PluginFormat::stock && c.role == PluginRole::instrument)
                out.push_back({c.identifier, [this, c](const std::string& track) {
                                   ASSERT_TRUE(session->devices().addPlugin(c, track, false)) << noticeText();
                               }});
        out.push_back({"sampler", [this](const std::string& track) {
                           ASSERT_TRUE(session->devices().addSampler(track, SamplerPatch::starting(), false))
                               << noticeText();
                       }});
        out.push_back({"drums", [this](const std::string& track) {
                           ASSERT_TRUE(session->devices().addDrumKit(track, false)) << noticeText();
                       }});
        out.push_back({"keys", [](const std::string&) {}});
        return out;
    }
    // The dock's instrument pane of `window` fills its area: its content as wide as the pane
    // and as tall as the pane or as the content needs, the view shown as large as the
    // instrument panel, and every scroll view inside filled.
    static void expectDockFilled(StudioWindow& window, const std::string& name) {
        SessionPane* pane = window.centerColumn()->pane(LowerPanel::instrument);
        ASSERT_NE(pane, nullptr) << name;
        auto* fitted = qobject_cast<FittedPane*>(pane->parentWidget());
        QWidget* area = fitted != nullptr ? static_cast<QWidget*>(fitted) : pane;
        if (fitted != nullptr && fitted->scrollArea() != nullptr) area = fitted->scrollArea()->viewport();
        auto* panel = qobject_cast<InstrumentPanel*>(pane->content());
        ASSERT_NE(panel, nullptr) << name;
        ASSERT_NE(panel->child(), nullptr) << name;
        EXPECT_GT(area->height(), 100) << name << ": the dock is open";
        EXPECT_EQ(pane->width(), area->width()) << name;
        const int natural = pane->hasHeightForWidth() ? pane->heightForWidth(area->width()) : pane->sizeHint().height();
        EXPECT_GE(pane->height(), std::min(area->height(), natural)) << name;
        EXPECT_EQ(panel->child()->geometry(), panel->rect()) << name;
        EXPECT_EQ(unfilled(*pane), std::vector<std::string>{}) << name;
    }
};

// Each instrument in a fresh window, opened in the dock the way its tab opens it.
TEST_F(FirstShowOnX11, EveryInstrumentFillsTheDockTheFirstTimeItIsShown) {
    for (const Case& one : instruments()) {
        SCOPED_TRACE(one.name);
        const auto track = session->tracks().addTrack(NewTrack::instrument, one.name);
        ASSERT_TRUE(track) << noticeText();
        one.add(*track);
        session->selectTrack(*track, false, false);
        session->setLowerPanel(std::nullopt);
        turns();
        {
            StudioWindow window(*session);
            window.resize(1440, 900);
            window.show();
            ASSERT_TRUE(eventually([&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); }));
            turns();
            session->setLowerPanel(LowerPanel::instrument);
            turns();
            expectDockFilled(window, one.name);
        }
        turns();
    }
}

// With the dock open on the instrument page, each instrument's track selected in turn: the
// page's view changes kind under a pane that keeps its size.
TEST_F(FirstShowOnX11, EveryInstrumentFillsTheOpenDockWhenItsTrackIsSelected) {
    std::vector<std::pair<std::string, std::string>> tracks; // name, track
    for (const Case& one : instruments()) {
        const auto track = session->tracks().addTrack(NewTrack::instrument, one.name);
        ASSERT_TRUE(track) << noticeText();
        one.add(*track);
        tracks.emplace_back(one.name, *track);
    }
    session->setSelection(Selection{});
    session->setLowerPanel(LowerPanel::instrument);
    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    ASSERT_TRUE(eventually([&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); }));
    turns();
    expectDockFilled(window, "no track");
    for (const auto& [name, track] : tracks) {
        session->selectTrack(track, false, false);
        turns();
        expectDockFilled(window, name);
    }
}

// Each device's window opened once at its default size.
TEST_F(FirstShowOnX11, EveryDeviceWindowFillsItselfAtItsDefaultSize) {
    std::vector<std::pair<std::string, std::string>> devices; // name, processor
    // A track for each: a second instrument on a track would take the first one's place.
    for (const PluginComponent& c : PluginCatalogStore::shared().components())
        if (c.format == PluginFormat::stock) {
            const auto track = session->tracks().addTrack(NewTrack::instrument, c.identifier);
            ASSERT_TRUE(track) << noticeText();
            const auto id = session->devices().addPlugin(c, *track, false);
            ASSERT_TRUE(id) << c.identifier << ": " << noticeText();
            devices.emplace_back(c.identifier, *id);
        }
    const auto samplerTrack = session->tracks().addTrack(NewTrack::instrument, std::string("Sampler"));
    ASSERT_TRUE(samplerTrack) << noticeText();
    const auto sampler = session->devices().addSampler(*samplerTrack, SamplerPatch::starting(), false);
    ASSERT_TRUE(sampler) << noticeText();
    devices.emplace_back("sampler", *sampler);
    const auto kitTrack = session->tracks().addTrack(NewTrack::instrument, std::string("Kit"));
    ASSERT_TRUE(kitTrack) << noticeText();
    const auto kit = session->devices().addDrumKit(*kitTrack, false);
    ASSERT_TRUE(kit) << noticeText();
    devices.emplace_back("drums", *kit);
    turns();
    for (const auto& [name, id] : devices) {
        SCOPED_TRACE(name);
        session->devices().openPlugin(id);
        advance(std::chrono::milliseconds(600));
        turns();
        PluginPanel* shown = plugins().window(id);
        ASSERT_NE(shown, nullptr);
        auto* window = dynamic_cast<QWidget*>(shown);
        if (window == nullptr && shown->editor() != nullptr) window = shown->editor()->window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(eventually([&] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); }));
        turns();
        EXPECT_EQ(unfilled(*window), std::vector<std::string>{});
        plugins().hideWindow(id);
        turns();
    }
}

} // namespace
