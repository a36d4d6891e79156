#include "studio/ui/harmony/HarmonyControls.h"

#include <QHBoxLayout>

#include <functional>
#include <vector>

#include "studio/ui/support/EditorViews.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/buttons/SegmentBar.h"

namespace quorl::studio {

namespace harmonycontrols {

QString text(const char* s) { return QString::fromStdString(localized(s)); }

// A bar over one option enumeration, carried as its integer value.
template <class E>
SegmentBar* optionBar(const char* name, std::function<E()> get, std::function<void(E)> set,
                      std::vector<std::pair<E, const char*>> choices, const char* about, QWidget* parent) {
    std::vector<SegmentBarItem> items;
    for (const auto& [value, title] : choices) items.push_back(segmentItem<int>(static_cast<int>(value), text(title)));
    return new SegmentBar(text(name),
                          bindSegmentBar<int>([get] { return static_cast<int>(get()); },
                                              [set](const int& value) { set(static_cast<E>(value)); }),
                          std::move(items), 20, false, text(about), parent);
}

} // namespace harmonycontrols

using namespace harmonycontrols;

HarmonyControls::HarmonyControls(EditorViews& settings_, QWidget* parent) : QWidget(parent), settings(settings_) {
    setObjectName(QStringLiteral("harmonyControls"));
    using V = EditorViews;
    EditorViews* s = &settings;
    click = optionBar<V::HarmonyClick>(
        "Click", [s] { return s->harmonyClick(); }, [s](V::HarmonyClick v) { s->setHarmonyClick(v); },
        {{V::HarmonyClick::write, "Write"}, {V::HarmonyClick::play, "Play"}},
        "Write: a click writes the chord at the playhead (or over the selected chord) and steps on; dragging writes "
        "each chord crossed. Play: clicks play (recording when recording), dragging glides.",
        this);
    step = optionBar<V::HarmonyStep>(
        "Step", [s] { return s->harmonyStep(); }, [s](V::HarmonyStep v) { s->setHarmonyStep(v); },
        {{V::HarmonyStep::twoBars, "2 Bars"}, {V::HarmonyStep::bar, "1 Bar"}, {V::HarmonyStep::halfBar, "½ Bar"},
         {V::HarmonyStep::beat, "1 Beat"}},
        "How long each written chord lasts, and how far the playhead moves on after writing", this);
    rhythm = optionBar<V::HarmonyRhythm>(
        "Rhythm", [s] { return s->harmonyRhythm(); }, [s](V::HarmonyRhythm v) { s->setHarmonyRhythm(v); },
        {{V::HarmonyRhythm::hold, "Hold"}, {V::HarmonyRhythm::pulse, "Pulse"}, {V::HarmonyRhythm::arp, "Arp"}},
        "How a written chord plays: held for its step, struck every eighth, or broken upwards in eighths", this);
    registerBar = optionBar<V::HarmonyRegister>(
        "Register", [s] { return s->harmonyRegister(); }, [s](V::HarmonyRegister v) { s->setHarmonyRegister(v); },
        {{V::HarmonyRegister::low, "Low"}, {V::HarmonyRegister::middle, "Middle"}, {V::HarmonyRegister::high, "High"}},
        "Where chords sit: each one takes the inversion that moves least from the last, kept near this register so a "
        "progression never drifts off",
        this);
    voicing = optionBar<V::HarmonyVoicing>(
        "Voicing", [s] { return s->harmonyVoicing(); }, [s](V::HarmonyVoicing v) { s->setHarmonyVoicing(v); },
        {{V::HarmonyVoicing::close, "Close"}, {V::HarmonyVoicing::bass, "With Bass"}, {V::HarmonyVoicing::wide, "Wide"}},
        "How the chord's notes are spread: close together, with the root added in the octave below, or with the "
        "middle note raised an octave",
        this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (SegmentBar* bar : {click, step, rhythm, registerBar, voicing}) row->addWidget(bar, 0, Qt::AlignVCenter);

    // A value changed elsewhere (another bar, a loaded preference) shows at once.
    connect(s, &EditorViews::harmonyClickChanged, click, &SegmentBar::rebuild);
    connect(s, &EditorViews::harmonyStepChanged, step, &SegmentBar::rebuild);
    connect(s, &EditorViews::harmonyRhythmChanged, rhythm, &SegmentBar::rebuild);
    connect(s, &EditorViews::harmonyRegisterChanged, registerBar, &SegmentBar::rebuild);
    connect(s, &EditorViews::harmonyVoicingChanged, voicing, &SegmentBar::rebuild);
}

} // namespace quorl::studio
