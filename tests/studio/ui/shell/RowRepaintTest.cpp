// An edit on a big project repaints only the edited track's rows: its header, its band of the
// arrangement and its mixer strip. The real session opens a saved package into the real window,
// offscreen; every paint of a widget in those three places is logged with the part it painted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPaintEvent>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/domain/ProjectState.h"
#include "core/interface/ProjectHandle.h"
#include "quorl/quorl.h"
#include "studio/model/clips/Clips.h"
#include "studio/model/session/Session.h"
#include "studio/model/tracks/Tracks.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/headers/TrackHeaderColumn.h"
#include "studio/ui/headers/TrackHeaderRow.h"
#include "studio/ui/mixer/ChannelStrip.h"
#include "studio/ui/mixer/MixerPanel.h"
#include "studio/ui/shell/StudioWindow.h"
#include "studio/ui/theme/ThemeStore.h"
#include "tests/studio/model/session/SessionFixture.h"

namespace {

using namespace quorl;
using namespace quorl::studio;

constexpr int kTracks = 24;
constexpr int kClipsPerTrack = 100;

// `kTracks` audio tracks of `kClipsPerTrack` clips each, their media missing, saved in `folder`.
std::string savedProject(const QTemporaryDir& folder) {
    domain::ProjectState state;
    const auto id = [](const char* prefix, int n) { return domain::EntityId{std::string(prefix) + std::to_string(n)}; };
    for (int t = 0; t < kTracks; ++t) {
        domain::Track track;
        track.id = id("track-", t);
        track.name = "Track " + std::to_string(t);
        track.kind = domain::kTrackKindTrack;
        state.tracks.push_back(std::move(track));
        state.assets.push_back({id("asset-", t), "/missing/take-" + std::to_string(t) + ".wav", 48000, 2, 48000ull * 30});
    }
    for (int r = 0; r < kTracks * kClipsPerTrack; ++r) {
        domain::AudioRegion region;
        region.id = id("clip-", r);
        region.trackId = state.tracks[r % kTracks].id;
        region.assetId = state.assets[r % kTracks].id;
        region.start = 48000ull * 2 * (r / kTracks);
        region.length = 48000ull * 3 / 2;
        state.regions.push_back(std::move(region));
    }
    auto handle = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
    handle->ledger.emplace(handle->currentBody(), "Loaded", "system", 0);
    const std::string package = folder.filePath("Big.quorl").toStdString();
    quorl_result result{};
    return quorl_project_save(handle.get(), package.c_str(), &result) == QUORL_STATUS_OK ? package : std::string();
}

// Every paint of a widget inside one of `places`, as the rectangle it painted in window
// coordinates, and the place it belongs to.
class PaintLog final : public QObject {
public:
    struct Paint {
        int place;
        QWidget* widget;
        QRect rect;
    };
    PaintLog(QWidget* window, std::vector<QWidget*> places) : window_(window), places_(std::move(places)) {
        qApp->installEventFilter(this);
    }
    ~PaintLog() override { qApp->removeEventFilter(this); }
    std::vector<Paint> paints;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        for (std::size_t p = 0; p < places_.size(); ++p)
            if (places_[p] == widget || places_[p]->isAncestorOf(widget)) {
                const QRect local = static_cast<QPaintEvent*>(event)->region().boundingRect();
                paints.push_back({int(p), widget, local.translated(widget->mapTo(window_, QPoint(0, 0)))});
                break;
            }
        return false;
    }

private:
    QWidget* window_;
    std::vector<QWidget*> places_;
};

class RowRepaint : public SessionFixture {
protected:
    enum Place { headers, arrangement, mixer };

    RowRepaint() {
        make();
        ThemeStore::shared().select(ThemeID::ultramarine);
        package = savedProject(folder);
        if (!package.empty()) session->openNow(package);
    }
    void settle() {
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    static QRect inWindow(QWidget* widget, QWidget* window) {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    }
    // Every logged paint lies in the edited track's rows: inside its header, inside its strip,
    // and, in the arrangement, within its band's height (the band's neighbours keep their
    // pixels; a tile is marked two points beyond the band's edges).
    static void expectOnlyRowsOf(const PaintLog& log, const QRect& header, const QRect& strip) {
        for (const auto& paint : log.paints) {
            const char* name = paint.widget->metaObject()->className();
            switch (paint.place) {
            case headers:
                EXPECT_TRUE(header.contains(paint.rect)) << name << " painted " << paint.rect.y() << "+"
                                                         << paint.rect.height() << " beside the row at "
                                                         << header.y() << "+" << header.height();
                break;
            case arrangement:
                EXPECT_GE(paint.rect.top(), header.top() - 3) << name << " painted " << paint.rect.y() << "+"
                                                              << paint.rect.height();
                EXPECT_LE(paint.rect.bottom(), header.bottom() + 3) << name << " painted " << paint.rect.y() << "+"
                                                                 << paint.rect.height();
                break;
            case mixer:
                EXPECT_TRUE(strip.contains(paint.rect)) << name << " painted at x " << paint.rect.x() << "+"
                                                        << paint.rect.width() << " beside the strip at "
                                                        << strip.x() << "+" << strip.width();
                break;
            }
        }
    }

    std::string package;
};

TEST_F(RowRepaint, AFaderMoveAndAClipMuteRepaintOnlyTheirOwnRows) {
    ASSERT_FALSE(package.empty());
    ASSERT_EQ(session->state().tracks.notes().size(), std::size_t(kTracks));
    StudioWindow window(*session);
    window.resize(1440, 900);
    window.show();
    session->setLowerPanel(LowerPanel::mixer);
    // The card that tells of the missing media lies over the lanes, and an edit changes it.
    ASSERT_TRUE(session->notice().has_value());
    session->setNotice(std::nullopt);
    settle();
    auto* column = window.findChild<TrackHeaderColumn*>();
    auto* canvas = window.findChild<ArrangementCanvasView*>();
    auto* panel = window.findChild<MixerPanel*>();
    ASSERT_NE(column, nullptr);
    ASSERT_NE(canvas, nullptr);
    ASSERT_NE(panel, nullptr);
    const std::string edited = "track-2";
    TrackHeaderRow* row = column->rows()->row(edited);
    ChannelStrip* strip = panel->strip(edited);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(row->isVisible() && strip->isVisible());
    const QRect header = inWindow(row, &window), stripRect = inWindow(strip, &window);

    // What each edit must repaint besides: its strip for the fader, its clip's lane for the mute.
    struct Edit {
        const char* what;
        std::function<void()> run;
        bool paintsLane;
        bool paintsStrip;
    };
    const std::vector<Edit> edits = {
        {"a fader move", [&] { session->tracks().setGain(edited, -7.5); }, false, true},
        {"a clip mute", [&] { session->clips().toggleClipsMuted({"clip-2"}); }, true, false},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const auto revision = session->state().revision;
        PaintLog log(&window, {column, canvas, panel});
        edit.run();
        settle();
        ASSERT_NE(session->state().revision, revision);
        expectOnlyRowsOf(log, header, stripRect);
        // The edit showed where it changed something.
        const auto painted = [&](int place) {
            return std::any_of(log.paints.begin(), log.paints.end(), [&](const auto& p) { return p.place == place; });
        };
        EXPECT_TRUE(!edit.paintsLane || painted(arrangement));
        EXPECT_EQ(painted(mixer), edit.paintsStrip);
    }
}

} // namespace
