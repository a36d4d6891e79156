#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace quorl::studio {

// Whether looked-up texts come back wrapped in "⟦" and "⟧", so that a check of the running
// studio can tell the texts that went through the lookup from those that did not. Set once,
// before any window exists, and only by the strings check's launch.
inline std::atomic<bool>& markingLocalizedTexts() {
    static std::atomic<bool> marking{false};
    return marking;
}

// The lookup for what is stored rather than shown (default track names, history labels, tags,
// preference values): never marked, so a checked run cannot leave marks in a project or file.
inline std::string unmarkedLocalized(std::string_view text) { return std::string(text); }

// Every user-visible text passes through here before it is shown. The studio ships only its
// development language, so the lookup gives the text back unchanged (marked under the check).
inline std::string localized(std::string_view text) {
    if (!markingLocalizedTexts().load(std::memory_order_relaxed)) return std::string(text);
    return "\u27E6" + std::string(text) + "\u27E7";
}

// A text on its way into the project or its history, with any marks the lookup added taken
// out. Unchanged when marking is off, so a user's own brackets are kept.
inline std::string withoutMarks(std::string text) {
    if (!markingLocalizedTexts().load(std::memory_order_relaxed)) return text;
    for (const std::string_view mark : {std::string_view("\u27E6"), std::string_view("\u27E7")})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, mark.size());
    return text;
}

} // namespace quorl::studio
