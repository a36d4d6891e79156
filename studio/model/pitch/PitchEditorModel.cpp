/*
 * Keeps the pitch editor's selection, key and scale, and tells views through signals when one of
 * them changes. Key and scale are plain indices: the constructor reads both from the preferences,
 * and their setters write them back. The allowed notes are not stored but worked out from the two
 * current indices at each call, using the Tune effect's tables.
 */
#include "studio/model/pitch/PitchEditorModel.h"

#include <algorithm>
#include <limits>

#include "core/stock/TuneScales.h"
#include "studio/model/seams/Preferences.h"

namespace quorl::studio {

namespace {

// The clamp comes before the cast because the stored number has 64 bits: 5,000,000,000 gives
// 1,073,741,823 instead of a wrapped int. An absent value becomes 0.
int storedInteger(const Preferences& preferences, const char* key) {
    const std::int64_t value = preferences.optionalInteger(key).value_or(0);
    // Hand-edited files may hold anything; the value still has to fit.
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min() / 2,
                                                      std::numeric_limits<int>::max() / 2));
}

} // namespace

PitchEditorModel::PitchEditorModel(Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences), key_(storedInteger(preferences, keyPreference)),
      scale_(storedInteger(preferences, scalePreference)) {}

void PitchEditorModel::setSelection(std::set<std::int64_t> value) {
    if (value == selection_) return;
    selection_ = std::move(value);
    emit selectionChanged();
}

void PitchEditorModel::setKey(int value) {
    // Stored before the equality check, so assigning the current key still writes the preference
    // while no signal fires.
    preferences_.set(keyPreference, static_cast<std::int64_t>(value));
    if (value == key_) return;
    key_ = value;
    emit keyChanged();
}

void PitchEditorModel::setScale(int value) {
    preferences_.set(scalePreference, static_cast<std::int64_t>(value));
    if (value == scale_) return;
    scale_ = value;
    emit scaleChanged();
}

std::vector<std::string_view> PitchEditorModel::keys() {
    return {stock::TuneScales::keys.begin(), stock::TuneScales::keys.end()};
}

std::vector<std::string_view> PitchEditorModel::scales() {
    return {stock::TuneScales::scales.begin(), stock::TuneScales::scales.end()};
}

std::array<bool, 12> PitchEditorModel::allowed() const { return stock::TuneScales::notes(key_, scale_); }

std::vector<bool> PitchEditorModel::allowedList() const {
    const auto mask = allowed();
    return std::vector<bool>(mask.begin(), mask.end());
}

} // namespace quorl::studio
