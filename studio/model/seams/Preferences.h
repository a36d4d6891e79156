#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "studio/model/components/PluginFormat.h"

class QSettings;

namespace quorl::studio {

// The application's user defaults: an INI file under the XDG config folder. Values keep their
// types across runs although INI reads everything back as text: readers ask for the type they
// expect and a value that does not read as that type counts as absent. Registered defaults fill
// in for absent keys and are never written to the file. Main thread only.
class Preferences final : public QObject {
    Q_OBJECT
public:
    using Value = std::variant<bool, std::int64_t, double, std::string>;
    enum class RecordButton { immediate, standby };

    // `iniPath` empty: the user's own file ("Quorl/Quorl.ini" in the config folder).
    explicit Preferences(const std::string& iniPath = {}, QObject* parent = nullptr);
    ~Preferences() override;

    // The sixteen "pref." defaults of the settings, in their order.
    void registerDefaults();
    void registerDefault(const std::string& key, Value value);
    // The synthesiser editors' stored views, registered by the device editor registry.
    void registerSynthEditorDefaults();

    bool contains(const std::string& key) const; // stored by the user, not registered
    // Stored value when it reads as the type, else the registered default, else none.
    std::optional<bool> optionalBoolean(const std::string& key) const;
    std::optional<std::int64_t> optionalInteger(const std::string& key) const;
    std::optional<double> number(const std::string& key) const; // finite numbers only
    std::optional<std::string> text(const std::string& key) const;
    // Whether the stored text or bytes under the key are exactly `bytes`, compared in place: a
    // cache keyed on a long stored value checks it without copying it.
    bool holds(const std::string& key, std::string_view bytes) const;
    // Absent or mistyped reads as false or 0.
    bool boolean(const std::string& key) const { return optionalBoolean(key).value_or(false); }
    std::int64_t integer(const std::string& key) const { return optionalInteger(key).value_or(0); }

    RecordButton recordButton() const; // exactly "standby" is standby
    // The choices in the order the settings offer them, and their titles as shown there.
    static std::vector<RecordButton> allRecordButtons();
    static std::string title(RecordButton button);
    // "pref.metronomeLevel" kept within 0…1, which is all the engine takes: a hand-edited 1.5
    // plays at full level instead of leaving the metronome switch without effect. A value that
    // is not a finite number reads as the default.
    double metronomeLevel() const;
    // The format whose raw value "pref.pluginFormat" holds; CLAP when absent or no raw value.
    PluginFormat pluginFormat() const;

    // Writes the value; `changed` fires when the stored value differs from before.
    void set(const std::string& key, const Value& value);
    // Stores bytes (a JSON document, for instance) as one value.
    void setData(const std::string& key, const std::string& bytes);
    void remove(const std::string& key);
    void sync();

    // Lists of texts (window attachment's "detachedWindows"): stored as a JSON array, so a
    // one-entry list reads back as a list after a restart. A value that is not an array of
    // texts reads as none.
    std::optional<std::vector<std::string>> textList(const std::string& key) const;
    void setTextList(const std::string& key, const std::vector<std::string>& list);

    // Told the new render thread count when the user changes it; set once at start-up.
    static inline std::function<void(std::int64_t)> onRenderThreadsChange;

signals:
    void changed(const std::string& key);

private:
    std::unique_ptr<QSettings> settings_;
    std::map<std::string, Value> defaults_;
};

} // namespace quorl::studio
