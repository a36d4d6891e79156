// The sampler's window of its own on a real session: its sizes and remembered size, the editor
// it shows as the device changes, and the drawn overview of the built-in keys sound.

#include "tests/studio/ui/sampler/drumkit/DrumKitFixture.h"

#include "studio/model/plugins/PluginHost.h"
#include "studio/model/plugins/PluginPanel.h"
#include "studio/ui/plugins/PluginWindows.h"
#include "studio/ui/sampler/QuorlKeysOverview.h"
#include "studio/ui/sampler/SamplerPanel.h"
#include "studio/ui/sampler/SamplerWindowContent.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/Attachment.h"

#include <chrono>

#include <QLabel>

using namespace quorl::studio;

namespace {

// Adds to the kit fixture the preferences that FittingEditorController reads remembered sizes
// from. They are set through a static function and so outlive one test, which is why SetUp and
// TearDown have to pair up.
class SamplerWindow : public DrumKitFixture {
protected:
    void SetUp() override {
        DrumKitFixture::SetUp();
        FittingEditorController::setPreferences(preferences.get());
    }
    void TearDown() override {
        // Cleared before the base teardown, so the controller class is not left pointing at
        // preferences that belong to this test.
        FittingEditorController::setPreferences(nullptr);
        DrumKitFixture::TearDown();
    }
    // Hands the new controller to the test, which then owns it. The cast gives null when no
    // controller was made, so tests check the result before using it.
    std::unique_ptr<FittingEditorController> open(const std::string& id) {
        return std::unique_ptr<FittingEditorController>(
            qobject_cast<FittingEditorController*>(SamplerWindowContent::controller(*session, id)));
    }
};

TEST_F(SamplerWindow, AKitOpensAtItsSizeAndARememberedSizeIsRaisedToTheMinimum) {
    auto window = open(kitID);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->sizeHint(), QSize(1380, 580));
    EXPECT_EQ(window->minimumEditorSize(), QSize(800, 480));
    EXPECT_EQ(window->sizeKey, "own.drums");
    auto* content = window->findChild<SamplerWindowContent*>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->editorKey(), kitID + ".kit");
    auto* panel = qobject_cast<DrumKitPanel*>(content->editor());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->inWindow);

    // Width and height are held to the minimum separately: 900 is above 800 and stays, while 400
    // is under 480 and is raised to it.
    preferences->set("pluginWindowSize.own.drums", PluginWindowRules::sizeText(QSizeF(900, 400)).toStdString());
    EXPECT_EQ(open(kitID)->sizeHint(), QSize(900, 480));
    EXPECT_EQ(SamplerWindowContent::controller(*session, "no-such-device"), nullptr);
}

TEST_F(SamplerWindow, ASamplerKeepsItsSizesWhenItTurnsIntoAKitAndTheWindowSaysWhenItGoes) {
    const auto other = session->tracks().addTrack(NewTrack::instrument, std::string("Keys"));
    ASSERT_TRUE(other);
    // The sampler goes on a second track, so the fixture's own kit is not involved.
    const auto sampler = session->devices().addSampler(*other, SamplerPatch{}, false);
    ASSERT_TRUE(sampler) << noticeText();
    auto window = open(*sampler);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->sizeHint(), QSize(1120, 600));
    EXPECT_EQ(window->minimumEditorSize(), QSize(640, 420));
    EXPECT_EQ(window->sizeKey, "own.sampler");
    auto* content = window->findChild<SamplerWindowContent*>();
    EXPECT_EQ(content->editorKey(), *sampler);
    auto* panel = qobject_cast<SamplerPanel*>(content->editor());
    ASSERT_NE(panel, nullptr) << "a sampler's window shows the sampler panel";
    EXPECT_TRUE(panel->inWindow());
    EXPECT_EQ(panel->windowButton(), nullptr) << "no window button in the window itself";

    // Adding a kit to a track that already holds a sampler returns the sampler's own id: the
    // device is converted in place. The ".kit" ending of the editor key is what changes, and the
    // open window swaps its editor by it.
    ASSERT_EQ(session->devices().addDrumKit(*other, false), sampler) << noticeText();
    EXPECT_EQ(content->editorKey(), *sampler + ".kit");
    EXPECT_NE(qobject_cast<DrumKitPanel*>(content->editor()), nullptr);
    EXPECT_EQ(window->sizeKey, "own.sampler") << "the kind is fixed when the window is made";

    const Processor* device = nullptr;
    // removeProcessor takes the processor itself and not its id, so it is looked up in the
    // session's state first.
    for (const auto& p : session->state().processors.notes())
        if (p.id == *sampler) device = &p;
    ASSERT_NE(device, nullptr);
    session->devices().removeProcessor(*device, false);
    settle();
    // The content outlives its device and turns to a notice; the pointer taken before the removal
    // is still good here.
    EXPECT_TRUE(content->showsRemoved());
    auto* notice = content->findChild<QLabel*>("removedNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "This device was removed");
}

// The window as the session opens it: the studio's plug-in panels over a stand-in studio window,
// the sampler hook set as the application sets it at launch.
class SamplerWindowOpened : public SamplerWindow {
protected:
    // The base setup comes first because the hooks below need its session and preferences. The
    // factory, the sampler hook and the Attachment settings are static, so TearDown must undo
    // them.
    void SetUp() override {
        SamplerWindow::SetUp();
        studio = std::make_unique<QWidget>();
        WindowRegistry::add(studio.get());
        studio->setGeometry(100, 100, 1600, 900);
        studio->show();
        Attachment::setPreferences(preferences.get());
        Attachment::setTimers(&timers);
        PluginHost::windowFactory = &windows;
        // The hook captures this fixture and reads the session when it is called, so it must not
        // stay set after the test ends.
        PluginHost::samplerEditor = [this](const std::string& id) {
            return SamplerWindowContent::controller(*session, id);
        };
    }
    void TearDown() override {
        // Panels close first, while the factory, timers and studio window they were opened with
        // still exist.
        session->plugins().closeAll();
        PluginHost::samplerEditor = nullptr;
        PluginHost::windowFactory = nullptr;
        Attachment::setPreferences(nullptr);
        Attachment::setTimers(nullptr);
        Attachment::reset();
        studio.reset();
        SamplerWindow::TearDown();
    }
    // Null when the session has no window for this id or the window is of another type.
    FloatingPluginPanel* panel(const std::string& id) {
        return dynamic_cast<FloatingPluginPanel*>(session->plugins().window(id));
    }
    // A member, so the factory lives until after TearDown has closed the panels and cleared the
    // pointer to it.
    StudioPluginWindows windows{&timers};
    std::unique_ptr<QWidget> studio;
};

TEST_F(SamplerWindowOpened, AKitsWindowIsAToolWindowTitledByTheSessionAndRemembersItsSize) {
    session->devices().openPlugin(kitID);
    settle();
    FloatingPluginPanel* shown = panel(kitID);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(shown->title(), "Quorl Drums · Drums");
    EXPECT_EQ(shown->minimumWidth(), 800);
    ASSERT_NE(shown->findChild<DrumKitPanel*>(), nullptr);
    // The title row is added to the height because the stored size is that of the editor alone:
    // 600 plus the row comes back below as 600.
    shown->resize(1000, 600 + StudioPluginWindows::titleRowHeight);
    settle();
    // The test moves the clock by hand; 300 ms is enough for the new size to reach the
    // preferences.
    timers.advance(std::chrono::milliseconds(300));
    settle();
    EXPECT_EQ(preferences->text("pluginWindowSize.own.drums"), "{1000, 600}");
}

TEST(QuorlKeysOverviewPyramid, IsTheDrawnDecayOfTheKeysTone) {
    const auto pyramid = QuorlKeysOverview::pyramid();
    ASSERT_NE(pyramid, nullptr);
    EXPECT_EQ(pyramid, QuorlKeysOverview::pyramid()) << "made once";
    EXPECT_EQ(pyramid->baseFrames(), 256);
    const auto& base = pyramid->levels().front();
    // 675 points of 256 frames make 172800 frames, the whole drawn length.
    ASSERT_EQ(base.size(), 675u);
    EXPECT_EQ(base[0].high, 0.0f);
    EXPECT_NEAR(base[1].high, 0.48149, 1e-4);
    EXPECT_NEAR(base[1].low, -0.48149, 1e-4);
    const auto loudest = std::max_element(base.begin(), base.end(),
                                          [](const WavePeak& a, const WavePeak& b) { return a.high < b.high; });
    // The tone does not start at its peak: point 6 is the loudest, and the level has fallen to
    // about 0.003 by the last point.
    EXPECT_EQ(loudest - base.begin(), 6);
    EXPECT_NEAR(loudest->high, 0.52343, 1e-4);
    EXPECT_NEAR(base[674].high, 0.0032, 1e-4);
    // The argument is the number of frames per point, and a point is made only from a full run of
    // them: 172800 fits once into the sound, 172801 not at all.
    EXPECT_TRUE(QuorlKeysOverview::base(172801).empty());
    EXPECT_EQ(QuorlKeysOverview::base(172800).size(), 1u);
}

} // namespace
