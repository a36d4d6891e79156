#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "studio/model/notes/music/HarmonyRhythm.h"

namespace quorl::studio {

class MusicalClock;
class Preferences;

// The view options of the editor panel's orbit and harmony views and of the melody shape tool.
// They are the user's preferences, not project data: each lives in the preferences under a key
// of its own ("orbits.size", …, "shape.replace"), applies to every document and takes no part
// in the history. Every assignment writes its key, also when the value is unchanged; a real
// change also emits the option's own signal. Reading the stored values (`load`) writes nothing.
// The preferences file keeps no types, so an option enumeration reads back only from a text
// that equals one of its raw values exactly, and a boolean only from "true" or "false";
// anything else is the option's default. Main thread only.
class EditorViews final : public QObject {
    Q_OBJECT
public:
    enum class OrbitSize { half, whole };
    enum class OrbitDrag { paint, spin };
    enum class HarmonyRegister { low, middle, high };
    enum class HarmonyClick { play, write };
    enum class HarmonyStep { twoBars, bar, halfBar, beat };
    using HarmonyRhythm = quorl::studio::HarmonyRhythm;
    enum class HarmonyVoicing { close, bass, wide };
    enum class ShapeScale { key, pentatonic, chromatic };

    // The application's instance, made on first use and kept for the life of the process. It
    // holds the defaults and saves nothing until `load` has given it the preferences.
    static EditorViews& shared();

    // Every option at its default, without preferences (nothing is saved).
    explicit EditorViews(QObject* parent = nullptr);

    // Reads the thirteen options from these preferences (`loading` is true meanwhile, so
    // nothing is written back); later assignments are saved there. The preferences must
    // outlive their use here; once gone, assignments are kept in memory only.
    void load(Preferences& preferences);

    bool loading() const { return loading_; }

    OrbitSize orbitSize() const { return orbitSize_; }
    bool orbitFollow() const { return orbitFollow_; }
    OrbitDrag orbitDrag() const { return orbitDrag_; }
    bool orbitTails() const { return orbitTails_; }
    bool orbitOthers() const { return orbitOthers_; }
    HarmonyRegister harmonyRegister() const { return harmonyRegister_; }
    HarmonyClick harmonyClick() const { return harmonyClick_; }
    HarmonyStep harmonyStep() const { return harmonyStep_; }
    HarmonyRhythm harmonyRhythm() const { return harmonyRhythm_; }
    HarmonyVoicing harmonyVoicing() const { return harmonyVoicing_; }
    ShapeScale shapeScale() const { return shapeScale_; }
    bool shapeHold() const { return shapeHold_; }
    bool shapeReplace() const { return shapeReplace_; }

    void setOrbitSize(OrbitSize value);
    void setOrbitFollow(bool value);
    void setOrbitDrag(OrbitDrag value);
    void setOrbitTails(bool value);
    void setOrbitOthers(bool value);
    void setHarmonyRegister(HarmonyRegister value);
    void setHarmonyClick(HarmonyClick value);
    void setHarmonyStep(HarmonyStep value);
    void setHarmonyRhythm(HarmonyRhythm value);
    void setHarmonyVoicing(HarmonyVoicing value);
    void setShapeScale(ShapeScale value);
    void setShapeHold(bool value);
    void setShapeReplace(bool value);

signals:
    void loadingChanged();
    void orbitSizeChanged();
    void orbitFollowChanged();
    void orbitDragChanged();
    void orbitTailsChanged();
    void orbitOthersChanged();
    void harmonyRegisterChanged();
    void harmonyClickChanged();
    void harmonyStepChanged();
    void harmonyRhythmChanged();
    void harmonyVoicingChanged();
    void shapeScaleChanged();
    void shapeHoldChanged();
    void shapeReplaceChanged();

private:
    template <class T> void assign(T& field, T value, const char* key, void (EditorViews::*changed)());

    QPointer<Preferences> preferences_;
    bool loading_ = false;
    OrbitSize orbitSize_ = OrbitSize::half;
    bool orbitFollow_ = true;
    OrbitDrag orbitDrag_ = OrbitDrag::paint;
    bool orbitTails_ = false;
    bool orbitOthers_ = true;
    HarmonyRegister harmonyRegister_ = HarmonyRegister::middle;
    HarmonyClick harmonyClick_ = HarmonyClick::write;
    HarmonyStep harmonyStep_ = HarmonyStep::bar;
    HarmonyRhythm harmonyRhythm_ = HarmonyRhythm::hold;
    HarmonyVoicing harmonyVoicing_ = HarmonyVoicing::close;
    ShapeScale shapeScale_ = ShapeScale::key;
    bool shapeHold_ = true;
    bool shapeReplace_ = true;
};

// The length of a harmony step: beat = 3840 / denominator, bar = numerator beats (a part
// below 1 counts as 1); half a bar is never shorter than a beat (in 1/4 it is the beat).
std::int64_t ticks(EditorViews::HarmonyStep step, const MusicalClock& clock) noexcept;

// The cases of each option enumeration in their order, with their raw values (the case names,
// case-sensitive).
template <class E> struct EditorViewCases;

#define QUORL_EDITOR_VIEW_CASES(Enum, ...)                                                           \
    template <> struct EditorViewCases<EditorViews::Enum> {                                          \
        using E = EditorViews::Enum;                                                                 \
        static constexpr std::pair<E, std::string_view> table[] = {__VA_ARGS__};                     \
    };

QUORL_EDITOR_VIEW_CASES(OrbitSize, {E::half, "half"}, {E::whole, "whole"})
QUORL_EDITOR_VIEW_CASES(OrbitDrag, {E::paint, "paint"}, {E::spin, "spin"})
QUORL_EDITOR_VIEW_CASES(HarmonyClick, {E::play, "play"}, {E::write, "write"})
QUORL_EDITOR_VIEW_CASES(HarmonyStep, {E::twoBars, "twoBars"}, {E::bar, "bar"}, {E::halfBar, "halfBar"},
                        {E::beat, "beat"})
QUORL_EDITOR_VIEW_CASES(HarmonyRhythm, {E::hold, "hold"}, {E::pulse, "pulse"}, {E::arp, "arp"})
QUORL_EDITOR_VIEW_CASES(HarmonyVoicing, {E::close, "close"}, {E::bass, "bass"}, {E::wide, "wide"})
QUORL_EDITOR_VIEW_CASES(HarmonyRegister, {E::low, "low"}, {E::middle, "middle"}, {E::high, "high"})
QUORL_EDITOR_VIEW_CASES(ShapeScale, {E::key, "key"}, {E::pentatonic, "pentatonic"},
                        {E::chromatic, "chromatic"})

#undef QUORL_EDITOR_VIEW_CASES

template <class E>
concept EditorViewOption = requires { EditorViewCases<E>::table; };

template <EditorViewOption E> constexpr auto allCases() noexcept {
    constexpr auto& table = EditorViewCases<E>::table;
    std::array<E, std::size(table)> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = table[i].first;
    return cases;
}

template <EditorViewOption E> constexpr std::string_view rawValue(E value) noexcept {
    for (const auto& [option, raw] : EditorViewCases<E>::table)
        if (option == value) return raw;
    return {};
}

// The case whose raw value equals the text exactly; none for any other text.
template <EditorViewOption E> constexpr std::optional<E> fromRaw(std::string_view text) noexcept {
    for (const auto& [option, raw] : EditorViewCases<E>::table)
        if (raw == text) return option;
    return std::nullopt;
}

} // namespace quorl::studio
