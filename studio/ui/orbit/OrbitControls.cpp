/*
 * Builds a row of two segment bars and three chip buttons that edit the shared view options.
 * Control runs in a loop through those options: a click or a chosen segment only calls a setter,
 * the option's change signal comes back, and refresh redraws the whole row from the current
 * values. A change made elsewhere, such as the canvas switching Follow off, therefore shows up
 * here by the same path.
 */
#include "studio/ui/orbit/OrbitControls.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "studio/ui/support/EditorViews.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/support/InfoStrip.h"

namespace quorl::studio {

namespace {

// Values travel as the options' stored texts.
template <class E> SegmentBar::Binding orbitBinding(std::function<E()> get, std::function<void(E)> set) {
    // The length is passed explicitly, so the text that rawValue returns need not end in a zero
    // byte.
    return bindSegmentBar<QString>([get] { return QString::fromUtf8(rawValue(get()).data(), qsizetype(rawValue(get()).size())); },
                                   [set](const QString& text) {
                                       // A text that fromRaw cannot turn into a value of E is
                                       // dropped, and the option keeps its present value.
                                       if (auto value = fromRaw<E>(text.toStdString())) set(*value);
                                   });
}

} // namespace

OrbitControls::OrbitControls(EditorViews& settings_, QWidget* parent) : QWidget(parent), settings(settings_) {
    setObjectName(QStringLiteral("orbitControls"));
    // The lambdas below capture this pointer rather than the widget, so the settings object has to
    // outlive the bar.
    EditorViews* s = &settings;
    size_ = new SegmentBar(
        QStringLiteral("Size"),
        orbitBinding<EditorViews::OrbitSize>([s] { return s->orbitSize(); }, [s](EditorViews::OrbitSize v) { s->setOrbitSize(v); }),
        {segmentItem(QStringLiteral("half"), QStringLiteral("Arc")), segmentItem(QStringLiteral("whole"), QStringLiteral("Whole"))},
        20, false,
        QStringLiteral("Arc: the top of a big disc that turns (drag outside the rings or scroll to turn it). Whole: the "
                       "whole circle."),
        this);
    drag_ = new SegmentBar(
        QStringLiteral("Drag"),
        orbitBinding<EditorViews::OrbitDrag>([s] { return s->orbitDrag(); }, [s](EditorViews::OrbitDrag v) { s->setOrbitDrag(v); }),
        {segmentItem(QStringLiteral("paint"), QStringLiteral("Paint")), segmentItem(QStringLiteral("spin"), QStringLiteral("Spin"))},
        20, false,
        QStringLiteral("Paint: click or drag across steps to add hits, from a hit to remove them (Ctrl-drag a hit to move "
                       "it). Spin: drag a ring to spin it (Shift all rings), drag a hit to move it. Some window managers keep "
                       "Alt-drag and Super-drag for themselves (tails, free placement, Alt-scroll for velocity)."),
        this);
    tails_ = new QPushButton(QStringLiteral("Tails"), this);
    follow_ = new QPushButton(QStringLiteral("Follow"), this);
    others_ = new QPushButton(QStringLiteral("Others"), this);
    Explained::attach(tails_, explained(QStringLiteral(
                                  "Painting draws one note whose tail follows the pointer, instead of a hit per step (Alt "
                                  "swaps them for a drag). Drag any note's tail tip to change its length.")));
    Explained::attach(follow_, explained(QStringLiteral("The playhead stays at the top and the disc turns under it; turning "
                                                        "the disc while stopped moves the playhead")));
    Explained::attach(others_, explained(QStringLiteral(
                                   "The other tracks' clips under the playhead, circling inside at their own lengths")));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The fixed policy holds each control at its size hint; otherwise the buttons could stretch
    // when the toolbar has room to spare.
    for (QWidget* w : std::initializer_list<QWidget*>{size_, drag_, tails_, follow_, others_}) {
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(w, 0, Qt::AlignVCenter);
    }
    // The handlers flip the stored option and leave the button alone. Its look changes in refresh,
    // once the option reports the change, so the chip and the option cannot drift apart through a
    // click.
    connect(tails_, &QPushButton::clicked, this, [s] { s->setOrbitTails(!s->orbitTails()); });
    connect(follow_, &QPushButton::clicked, this, [s] { s->setOrbitFollow(!s->orbitFollow()); });
    connect(others_, &QPushButton::clicked, this, [s] { s->setOrbitOthers(!s->orbitOthers()); });
    // One slot serves all five signals because refresh rereads everything, whichever option
    // changed.
    for (auto signal : {&EditorViews::orbitSizeChanged, &EditorViews::orbitDragChanged, &EditorViews::orbitTailsChanged,
                        &EditorViews::orbitFollowChanged, &EditorViews::orbitOthersChanged})
        connect(&settings, signal, this, &OrbitControls::refresh);
    connect(&settings, &EditorViews::loadingChanged, this, &OrbitControls::refresh);
    // No signal has arrived yet at this point, so the first look has to be set by hand.
    refresh();
}

// Reads each option afresh and is harmless to call repeatedly, since it calls no option setter and
// so cannot set off another round of signals.
void OrbitControls::refresh() {
    size_->rebuild();
    drag_->rebuild();
    ChipButtonStyle::apply(tails_, settings.orbitTails());
    ChipButtonStyle::apply(follow_, settings.orbitFollow());
    ChipButtonStyle::apply(others_, settings.orbitOthers());
    // Tails keeps its value under Spin; it only applies to painting.
    tails_->setEnabled(settings.orbitDrag() != EditorViews::OrbitDrag::spin);
    for (QPushButton* b : {tails_, follow_, others_}) b->update();
}

} // namespace quorl::studio
