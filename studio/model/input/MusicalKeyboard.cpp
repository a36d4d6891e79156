/*
 * Reads the preference that gates musical typing afresh; a missing object or unset value allows
 * it.
 */
#include "studio/model/input/MusicalKeyboard.h"

#include "studio/model/seams/Preferences.h"

namespace quorl::studio {

bool MusicalKeyboard::typingAllowed() const {
    return preferences_ == nullptr || preferences_->optionalBoolean("pref.musicalTypingWithCapsLock").value_or(true);
}

} // namespace quorl::studio
