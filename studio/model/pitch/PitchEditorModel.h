#pragma once

#include <QObject>

#include <array>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

namespace quorl::studio {

class Preferences;

// What the pitch editor's panel and canvas share: the selected notes (by their `start`, a
// source frame) and the key and scale that notes are corrected to. The key and scale are
// remembered under "pitchEditor.key" and "pitchEditor.scale" at every assignment; the
// selection lives as long as the model. Each signal fires only on a real change. The keys and
// scales are those of the built-in Tune effect (one table for both). Main thread only.
class PitchEditorModel final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* keyPreference = "pitchEditor.key";
    static constexpr const char* scalePreference = "pitchEditor.scale";

    // Reads the stored key and scale once; absent or not an integer reads as 0.
    explicit PitchEditorModel(Preferences& preferences, QObject* parent = nullptr);

    const std::set<std::int64_t>& selection() const { return selection_; }
    void setSelection(std::set<std::int64_t> value);
    int key() const { return key_; }
    void setKey(int value);
    int scale() const { return scale_; }
    void setScale(int value);

    // The 12 key names (C first) and the 13 scale names, in the Tune effect's order.
    static std::vector<std::string_view> keys();
    static std::vector<std::string_view> scales();
    // The allowed pitch classes, C first: the scale (clamped to the list) built on the key
    // (taken modulo 12), so a hand-edited preference never fails.
    std::array<bool, 12> allowed() const;
    std::vector<bool> allowedList() const;
    // i mod 12 in 0 ... 11, negative pitches included.
    static int pitchClass(int pitch) noexcept { return ((pitch % 12) + 12) % 12; }

signals:
    void selectionChanged();
    void keyChanged();
    void scaleChanged();

private:
    Preferences& preferences_;
    std::set<std::int64_t> selection_;
    int key_ = 0;
    int scale_ = 0;
};

} // namespace quorl::studio
