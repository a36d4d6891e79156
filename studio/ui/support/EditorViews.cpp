/*
 * Holds the editor's view options in memory and mirrors them into the preferences. Every setter
 * goes through `assign`, which updates the field, emits the option's signal on a real change and
 * then writes the key, unless a load is under way or no preferences are there. `load` remembers
 * the preferences and feeds each stored value, or its default, through the same setters. `ticks`
 * stands apart: it turns a harmony step into a length under a given clock.
 */
#include "studio/ui/support/EditorViews.h"

#include "studio/model/values/MusicalClock.h"
#include "studio/model/seams/Preferences.h"

#include <algorithm>
#include <string>
#include <type_traits>

namespace quorl::studio {

EditorViews& EditorViews::shared() {
    static EditorViews* views = new EditorViews; // lives as long as the process
    return *views;
}

EditorViews::EditorViews(QObject* parent) : QObject(parent) {}

template <class T>
void EditorViews::assign(T& field, T value, const char* key, void (EditorViews::*changed)()) {
    // The field changes before the signal goes out, so a directly connected slot that reads the
    // option back sees the new value.
    if (field != value) {
        field = value;
        emit(this->*changed)();
    }
    // An unchanged value is written too: the key then holds what the user chose last.
    if (loading_ || !preferences_) return;
    // This has to be decided at compile time: `rawValue` accepts only the option enumerations, so
    // a plain `if` would not compile for a bool.
    if constexpr (std::is_same_v<T, bool>)
        preferences_->set(key, value);
    else
        preferences_->set(key, std::string(rawValue(value)));
}

namespace {

// No stored text and a text that matches no case both end at the fallback: "Beat" under
// "harmony.step" differs from "beat" in case, so `load` gets HarmonyStep::bar.
template <class E> E storedCase(const Preferences& preferences, const char* key, E fallback) {
    const auto text = preferences.text(key);
    return text ? fromRaw<E>(*text).value_or(fallback) : fallback;
}

} // namespace

void EditorViews::load(Preferences& preferences) {
    preferences_ = &preferences;
    // Set before the first setter runs, since `assign` would otherwise write defaults under keys
    // the user never chose. The options that change still emit their own signals during the load.
    loading_ = true;
    emit loadingChanged();
    // The order in which the options have always been read; each goes through its setter.
    setOrbitSize(storedCase(preferences, "orbits.size", OrbitSize::half));
    setOrbitFollow(preferences.optionalBoolean("orbits.follow").value_or(true));
    setOrbitDrag(storedCase(preferences, "orbits.drag", OrbitDrag::paint));
    setOrbitOthers(preferences.optionalBoolean("orbits.others").value_or(true));
    setOrbitTails(preferences.optionalBoolean("orbits.tails").value_or(false));
    setHarmonyClick(storedCase(preferences, "harmony.click", HarmonyClick::write));
    setHarmonyStep(storedCase(preferences, "harmony.step", HarmonyStep::bar));
    setHarmonyRhythm(storedCase(preferences, "harmony.rhythm", HarmonyRhythm::hold));
    setHarmonyVoicing(storedCase(preferences, "harmony.voicing", HarmonyVoicing::close));
    setHarmonyRegister(storedCase(preferences, "harmony.register", HarmonyRegister::middle));
    setShapeScale(storedCase(preferences, "shape.scale", ShapeScale::key));
    setShapeHold(preferences.optionalBoolean("shape.hold").value_or(true));
    setShapeReplace(preferences.optionalBoolean("shape.replace").value_or(true));
    // Cleared before the signal, so an assignment made by a slot of `loadingChanged` is saved
    // again.
    loading_ = false;
    emit loadingChanged();
}

// The key in each setter must be the one `load` reads for that option, or the saved choice is not
// found again.
void EditorViews::setOrbitSize(OrbitSize v) { assign(orbitSize_, v, "orbits.size", &EditorViews::orbitSizeChanged); }
void EditorViews::setOrbitFollow(bool v) { assign(orbitFollow_, v, "orbits.follow", &EditorViews::orbitFollowChanged); }
void EditorViews::setOrbitDrag(OrbitDrag v) { assign(orbitDrag_, v, "orbits.drag", &EditorViews::orbitDragChanged); }
void EditorViews::setOrbitTails(bool v) { assign(orbitTails_, v, "orbits.tails", &EditorViews::orbitTailsChanged); }
void EditorViews::setOrbitOthers(bool v) {
    assign(orbitOthers_, v, "orbits.others", &EditorViews::orbitOthersChanged);
}
void EditorViews::setHarmonyRegister(HarmonyRegister v) {
    assign(harmonyRegister_, v, "harmony.register", &EditorViews::harmonyRegisterChanged);
}
void EditorViews::setHarmonyClick(HarmonyClick v) {
    assign(harmonyClick_, v, "harmony.click", &EditorViews::harmonyClickChanged);
}
void EditorViews::setHarmonyStep(HarmonyStep v) {
    assign(harmonyStep_, v, "harmony.step", &EditorViews::harmonyStepChanged);
}
void EditorViews::setHarmonyRhythm(HarmonyRhythm v) {
    assign(harmonyRhythm_, v, "harmony.rhythm", &EditorViews::harmonyRhythmChanged);
}
void EditorViews::setHarmonyVoicing(HarmonyVoicing v) {
    assign(harmonyVoicing_, v, "harmony.voicing", &EditorViews::harmonyVoicingChanged);
}
void EditorViews::setShapeScale(ShapeScale v) {
    assign(shapeScale_, v, "shape.scale", &EditorViews::shapeScaleChanged);
}
void EditorViews::setShapeHold(bool v) { assign(shapeHold_, v, "shape.hold", &EditorViews::shapeHoldChanged); }
void EditorViews::setShapeReplace(bool v) {
    assign(shapeReplace_, v, "shape.replace", &EditorViews::shapeReplaceChanged);
}

std::int64_t ticks(EditorViews::HarmonyStep step, const MusicalClock& clock) noexcept {
    // In 6/8 a beat is 3840 / 8 = 480 ticks and a bar 6 * 480 = 2880. Raising the denominator to
    // at least 1 also rules out a division by zero.
    const std::int64_t beat = MusicalClock::ticksPerWhole / std::max(clock.denominator(), 1);
    const std::int64_t bar = std::int64_t{std::max(clock.numerator(), 1)} * beat;
    switch (step) {
    case EditorViews::HarmonyStep::twoBars: return 2 * bar;
    case EditorViews::HarmonyStep::bar: return bar;
    // In 3/4 this is 2880 / 2 = 1440, one and a half beats; in 1/4 the half would be 480, so the
    // beat of 960 is taken.
    case EditorViews::HarmonyStep::halfBar: return std::max(bar / 2, beat);
    case EditorViews::HarmonyStep::beat: return beat;
    }
    // Reached only with a value outside the enumeration.
    return bar;
}

} // namespace quorl::studio
