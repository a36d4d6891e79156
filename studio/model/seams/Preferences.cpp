/*
 * Reads and writes typed settings through QSettings, with a map of registered defaults behind it.
 * A typed read takes the stored QVariant, has one of the converters below turn it into the type
 * asked for, and falls back to the default under the same key when that fails. Writes reach
 * QSettings before `changed` is emitted, so a listener that reads the key gets the new value. A
 * default has to be registered before a read can fall back on it, and registering one emits
 * nothing.
 */
#include "studio/model/seams/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStringList>
#include <QString>
#include <QVariant>

#include "studio/model/text/Localized.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::studio {
namespace {

QString qkey(const std::string& key) { return QString::fromStdString(key); }

// Strings come out as UTF-8 and byte arrays unchanged. A list, or a number still held as a number,
// is not text and reads as none.
std::optional<std::string> asText(const QVariant& value) {
    if (!value.isValid()) return std::nullopt;
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray().toStdString();
    if (value.typeId() == QMetaType::QString) return value.toString().toStdString();
    return std::nullopt;
}

// A value set during this run may still be a bool, while one loaded from the INI file is text.
// Only the exact spellings count: "True" or "1" reads as none, so the caller's default applies.
std::optional<bool> asBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (auto text = asText(value)) {
        if (*text == "true") return true;
        if (*text == "false") return false;
    }
    return std::nullopt;
}

std::optional<std::int64_t> asInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        break;
    }
    if (auto text = asText(value)) {
        std::int64_t out = 0;
        const char* end = text->data() + text->size();
        auto [ptr, ec] = std::from_chars(text->data(), end, out);
        // The whole text has to be consumed: "12" gives 12, but "12 bars" stops at the space and
        // "1.5" at the dot, leaving `ptr` short of `end`. A number too large for 64 bits sets `ec`
        // and also reads as none.
        if (ec == std::errc() && ptr == end && !text->empty()) return out;
    }
    return std::nullopt;
}

std::optional<double> asNumber(const QVariant& value) {
    std::optional<double> out;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Whole numbers are accepted as well, so an integer that was set reads as a number without
        // passing through text.
        out = value.toDouble();
        break;
    default:
        if (auto text = asText(value)) {
            double parsed = 0;
            const char* end = text->data() + text->size();
            // from_chars reads the C locale's form whatever the process locale is.
            auto [ptr, ec] = std::from_chars(text->data(), end, parsed);
            if (ec == std::errc() && ptr == end && !text->empty()) out = parsed;
        }
    }
    if (out && !std::isfinite(*out)) return std::nullopt; // "nan" and "inf" are not numbers here
    return out;
}

QVariant toVariant(const Preferences::Value& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            // QVariant takes no std::string, and std::int64_t may be `long`, which is ambiguous
            // among its constructors, so both are converted by hand. The result is a QString or a
            // LongLong, types that `asText` and `asInteger` recognise.
            if constexpr (std::is_same_v<T, std::string>) return QString::fromStdString(v);
            else if constexpr (std::is_same_v<T, std::int64_t>) return QVariant(qlonglong(v));
            else return QVariant(v);
        },
        value);
}

// Matches the variant's type exactly and converts nothing: a default registered as an integer is
// not found when a double is asked for.
template <class T> std::optional<T> registered(const std::map<std::string, Preferences::Value>& defaults,
                                               const std::string& key) {
    auto it = defaults.find(key);
    if (it == defaults.end()) return std::nullopt;
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    return std::nullopt;
}

} // namespace

Preferences::Preferences(const std::string& iniPath, QObject* parent) : QObject(parent) {
    if (iniPath.empty())
        settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Quorl", "Quorl");
    else
        settings_ = std::make_unique<QSettings>(QString::fromStdString(iniPath), QSettings::IniFormat);
}

Preferences::~Preferences() = default;

// The value types are spelled out because each reader finds only a default of its own type:
// "pref.countInBars" has to be a std::int64_t for `optionalInteger` to see it.
void Preferences::registerDefaults() {
    registerDefault("pref.recordButton", std::string("immediate"));
    registerDefault("pref.countInBars", std::int64_t{0});
    registerDefault("pref.countInOnPlay", false);
    registerDefault("pref.autoArmSelectedTrack", false);
    registerDefault("pref.followPlayhead", true);
    registerDefault("pref.returnToStartOnStop", true);
    registerDefault("pref.metronomeLevel", 0.45);
    registerDefault("pref.musicalTypingWithCapsLock", true);
    registerDefault("pref.pluginFormat", std::string("CLAP"));
    registerDefault("pref.renderThreads", std::int64_t{0});
    registerDefault("pref.pluginsOutOfProcess", true);
    registerDefault("pref.recordQuantize", std::int64_t{0});
    registerDefault("pref.confirmDeletions", true);
    registerDefault("pref.openingAnimation", true);
    registerDefault("pref.openingSound", true);
    registerDefault("pref.infoStrip", true);
}

void Preferences::registerSynthEditorDefaults() {
    registerDefault("mavil.zoom", 1.0);
    registerDefault("mavil.view", std::string("Vardel"));
    registerDefault("mavil.page", std::string("Operators"));
    registerDefault("mavil.tab", std::int64_t{0});
}

// A second registration under the same key replaces the first.
void Preferences::registerDefault(const std::string& key, Value value) { defaults_[key] = std::move(value); }

bool Preferences::contains(const std::string& key) const { return settings_->contains(qkey(key)); }

std::optional<bool> Preferences::optionalBoolean(const std::string& key) const {
    if (auto v = asBool(settings_->value(qkey(key)))) return v;
    return registered<bool>(defaults_, key);
}

std::optional<std::int64_t> Preferences::optionalInteger(const std::string& key) const {
    if (auto v = asInteger(settings_->value(qkey(key)))) return v;
    return registered<std::int64_t>(defaults_, key);
}

std::optional<double> Preferences::number(const std::string& key) const {
    if (auto v = asNumber(settings_->value(qkey(key)))) return v;
    if (auto d = registered<double>(defaults_, key)) return d;
    // An integer default serves here too, so the 0 registered for "pref.renderThreads" reads as
    // 0.0.
    if (auto i = registered<std::int64_t>(defaults_, key)) return double(*i);
    return std::nullopt;
}

std::optional<std::string> Preferences::text(const std::string& key) const {
    if (auto v = asText(settings_->value(qkey(key)))) return v;
    return registered<std::string>(defaults_, key);
}

// Registered defaults are not consulted: an absent key gives an invalid value and so false, even
// when `bytes` is empty.
bool Preferences::holds(const std::string& key, std::string_view bytes) const {
    const QVariant value = settings_->value(qkey(key));
    QByteArray stored;
    if (value.typeId() == QMetaType::QByteArray) stored = value.toByteArray(); // shared, not copied
    else if (value.typeId() == QMetaType::QString) stored = value.toString().toUtf8();
    else return false;
    return std::string_view(stored.constData(), std::size_t(stored.size())) == bytes;
}

Preferences::RecordButton Preferences::recordButton() const {
    // An absent text compares unequal to "standby", so no value and an unknown value both give
    // immediate.
    return text("pref.recordButton") == "standby" ? RecordButton::standby : RecordButton::immediate;
}

std::vector<Preferences::RecordButton> Preferences::allRecordButtons() {
    return {RecordButton::immediate, RecordButton::standby};
}

std::string Preferences::title(RecordButton button) {
    switch (button) {
    case RecordButton::immediate: return localized("Starts recording right away");
    case RecordButton::standby: return localized("Arms recording; Play starts it");
    }
    // Reached only by a value outside the enumerators.
    return localized("Starts recording right away");
}

double Preferences::metronomeLevel() const {
    // The 0.45 repeats the registered default, for a Preferences whose defaults were not
    // registered. The clamp comes last, so a stored -0.2 gives 0.
    return std::clamp(number("pref.metronomeLevel").value_or(0.45), 0.0, 1.0);
}

void Preferences::set(const std::string& key, const Value& value) {
    const QVariant next = toVariant(value);
    // Has to be read before the write, or the comparison below would see the new value on both
    // sides.
    const QVariant before = settings_->value(qkey(key));
    settings_->setValue(qkey(key), next);
    // Compare as text: INI hands every stored value back as text.
    if (!before.isValid() || before.toString() != next.toString()) emit changed(key);
}

void Preferences::setData(const std::string& key, const std::string& bytes) {
    const QByteArray next = QByteArray::fromStdString(bytes);
    const QVariant before = settings_->value(qkey(key));
    settings_->setValue(qkey(key), next);
    // An absent value also converts to empty bytes, so without the validity test a first write of
    // empty bytes would go unannounced.
    if (!before.isValid() || before.toByteArray() != next) emit changed(key);
}

void Preferences::remove(const std::string& key) {
    // Removing an absent key is silent. After a real removal, readers get the registered default
    // again, if there is one.
    if (!settings_->contains(qkey(key))) return;
    settings_->remove(qkey(key));
    emit changed(key);
}

std::optional<std::vector<std::string>> Preferences::textList(const std::string& key) const {
    const QVariant value = settings_->value(qkey(key));
    // QSettings itself splits an INI value at unquoted commas and returns a string list, so a
    // hand-written a, b is taken as it comes.
    if (value.typeId() == QMetaType::QStringList) {
        std::vector<std::string> list;
        for (const QString& item : value.toStringList()) list.push_back(item.toStdString());
        return list;
    }
    const auto text = asText(value);
    if (!text) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*text));
    if (!document.isArray()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : document.array()) {
        // One entry that is not a text rejects the whole list: ["a", 1] reads as none, not as "a"
        // alone.
        if (!item.isString()) return std::nullopt;
        list.push_back(item.toString().toStdString());
    }
    return list;
}

// Goes through `set`, so writing the same list again emits nothing, while a new order counts as a
// change. An empty list is stored as "[]" and reads back as an empty list, not as none.
void Preferences::setTextList(const std::string& key, const std::vector<std::string>& list) {
    QJsonArray array;
    for (const auto& item : list) array.append(QString::fromStdString(item));
    set(key, QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString());
}

void Preferences::sync() { settings_->sync(); }

PluginFormat Preferences::pluginFormat() const {
    const auto raw = text("pref.pluginFormat");
    // CLAP, the format most Linux plug-ins come in, when nothing readable was chosen; a stored
    // choice stays whatever it is.
    return raw ? pluginFormatFrom(*raw).value_or(PluginFormat::clap) : PluginFormat::clap;
}

} // namespace quorl::studio
