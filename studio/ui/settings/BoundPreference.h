#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "studio/model/seams/Preferences.h"

namespace quorl::studio {

// How many times a settings control has read its preference since start. Controls read when
// they are made and when their key changes, never while painting; the settings benchmark
// checks that repaints leave this count alone.
inline std::atomic<std::uint64_t> boundPreferenceReads{0};

// One settings control's tie to one preference key: reading gives the stored value when it
// reads as T, else `fallback`; writing stores at once. Every view of the same key follows a
// change through `Preferences::changed`, whoever made it. Writing the value already stored
// writes nothing and signals nothing; nothing is written until a control is used, so a fresh
// account keeps an empty file. T is bool, std::int64_t, double or std::string.
// Main thread only; the preferences outlive the binding.
template <class T> class BoundPreference {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                  std::is_same_v<T, std::string>);

public:
    BoundPreference(Preferences& preferences, std::string key, T fallback)
        : preferences_(&preferences), key_(std::move(key)), fallback_(std::move(fallback)) {}

    const std::string& key() const { return key_; }
    Preferences& preferences() const { return *preferences_; }

    T get() const {
        boundPreferenceReads.fetch_add(1, std::memory_order_relaxed);
        if constexpr (std::is_same_v<T, bool>) return preferences_->optionalBoolean(key_).value_or(fallback_);
        else if constexpr (std::is_same_v<T, std::int64_t>) return preferences_->optionalInteger(key_).value_or(fallback_);
        else if constexpr (std::is_same_v<T, double>) return preferences_->number(key_).value_or(fallback_);
        else return preferences_->text(key_).value_or(fallback_);
    }

    // True when the value was written: the key held nothing, or something else.
    bool set(const T& value) const {
        if (preferences_->contains(key_) && get() == value) return false;
        preferences_->set(key_, Preferences::Value(value));
        return true;
    }

    // Calls `redraw` after every change of the key, for as long as `context` lives.
    QMetaObject::Connection observe(QObject* context, std::function<void()> redraw) const {
        const std::string key = key_;
        return QObject::connect(preferences_, &Preferences::changed, context,
                                [key, redraw = std::move(redraw)](const std::string& changed) {
                                    if (changed == key) redraw();
                                });
    }

private:
    Preferences* preferences_;
    std::string key_;
    T fallback_;
};

} // namespace quorl::studio
