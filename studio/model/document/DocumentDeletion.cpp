/*
 * Asks the user to confirm a deletion through the prompter, unless a stored preference has
 * switched the question off, and returns whether to go ahead.
 */
#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"

namespace quorl::studio {

bool Document::confirmDeletion(const std::string& title, const std::string& detail, const std::string& button) {
    // With nothing stored, value_or(true) makes the question appear.
    if (!services_.preferences.optionalBoolean("pref.confirmDeletions").value_or(true)) return true;
    const Prompter::Choice choice{title, detail, {button, localized("Cancel")}, Prompter::Style::warning,
                                  localized("Don't ask again")};
    const auto answer = services_.prompter.ask(choice);
    // Button 0 is the deletion's own; Cancel is 1.
    if (answer.button != 0) return false;
    // Only a deletion that goes ahead switches the question off.
    if (answer.checked) services_.preferences.set("pref.confirmDeletions", false);
    return true;
}

} // namespace quorl::studio
