// The slice menu of the selected zone: slicing by transients or into equal parts, clearing the
// slices and writing them as notes.
#include "studio/ui/sampler/zones/SampleColumn.h"

#include "studio/model/devices/sampler/SliceDetector.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"

#include <QMenu>
#include <QPointer>

namespace quorl::studio {

namespace slicemenu {
// The title is only the menu text; autoSlice gets the number beside it.
constexpr struct {
    const char* title;
    double sensitivity;
} kSensitivities[] = {{"Few", 0.25}, {"Some", 0.5}, {"Many", 0.8}};
constexpr int kCounts[] = {4, 8, 16, 32};
} // namespace slicemenu

// Which items are enabled is settled here, from the zone as it stands now, so a menu kept past a
// change of zone shows stale states. The actions hold no zone: each slicing method reads it again
// when chosen.
std::unique_ptr<QMenu> SampleColumn::buildSliceMenu() {
    auto menu = std::make_unique<QMenu>();
    const auto current = zone();
    // The caller owns the menu and may keep it longer than the column lives, so the actions hold a
    // guarded pointer and do nothing once the column is gone.
    QPointer<SampleColumn> self(this);
    MenuTitleLine(*menu, QStringLiteral("Find transients"));
    for (const auto& s : slicemenu::kSensitivities) {
        const double sensitivity = s.sensitivity;
        QAction* item = ActionMenuItem(*menu, QString::fromLatin1(s.title), {}, {}, [self, sensitivity] {
            if (self) self->autoSlice(sensitivity);
        });
        item->setEnabled(current.has_value());
    }
    MenuTitleLine(*menu, QStringLiteral("Equal slices"));
    for (const int count : slicemenu::kCounts) {
        QAction* item = ActionMenuItem(*menu, QString::number(count), {}, {}, [self, count] {
            if (self) self->equalSlices(count);
        });
        // A span too short for the count (or a sample that is missing) cannot be cut so.
        item->setEnabled(current &&
                         samplecolumn::equalPoints(*current, host_.framesOf(current->source), count).has_value());
    }
    menu->addSeparator();
    const bool sliced = current && !current->slices.empty();
    ActionMenuItem(*menu, QStringLiteral("Slice to Notes at the Playhead"), {}, {}, [self] {
        if (self) self->sliceToNotes();
    })->setEnabled(sliced);
    ActionMenuItem(*menu, QStringLiteral("Clear Slices"), {}, {}, [self] {
        if (self) self->clearSlices();
    })->setEnabled(sliced);
    return menu;
}

// Nothing happens without a zone or without its peak overview, as the detector works on the
// pyramid rather than on the samples.
void SampleColumn::autoSlice(double sensitivity) {
    const auto current = zone();
    if (!current) return;
    auto pyramid = host_.pyramidOf(current->source);
    if (!pyramid) return;
    const std::int64_t end = samplecolumn::sliceEnd(*current, host_.framesOf(current->source));
    const auto points =
        SliceDetector::transients(pyramid, current->start, end, sensitivity, zonewave::maxSlices);
    // The points are captured by value, so the edit does not lean on this method's locals.
    editZone(QStringLiteral("Slice by Transients"),
             [points](Zone& z) { samplecolumn::takeSlices(z, points, true); });
    // The edit above has already run by now: with zero or one point it leaves the zone without
    // slices, and this notice tells the user why.
    if (points.size() <= 1 && host_.session)
        host_.session->show("No clear transients found; try Many or equal slices", Notice::Tone::info);
}

// The points are worked out again instead of being taken from the menu, since the zone may have
// changed while it was open. When they no longer fit, no edit is made.
void SampleColumn::equalSlices(int count) {
    const auto current = zone();
    if (!current) return;
    const auto points = samplecolumn::equalPoints(*current, host_.framesOf(current->source), count);
    if (!points) return;
    editZone(QStringLiteral("Slice Equally"), [points = *points](Zone& z) { samplecolumn::takeSlices(z, points, false); });
}

// Only the slice points go. The loop mode and key range that takeSlices set stay as they are.
void SampleColumn::clearSlices() {
    editZone(QStringLiteral("Clear Slices"), [](Zone& z) { z.slices.clear(); });
}

void SampleColumn::sliceToNotes() {
    if (host_.session && zone()) host_.session->devices().sliceToNotes(host_.processorID, zoneIndex());
}

} // namespace quorl::studio
