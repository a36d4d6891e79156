#pragma once

#include <cstdint>

#include "studio/ui/settings/BoundPreference.h"
#include "studio/ui/settings/SettingsPage.h"

namespace quorl::studio {

class ThemedChoiceButton;

// The Audio tab: how many threads render the project. A pick that changes the count hands it
// to the running engine through `Preferences::onRenderThreadsChange`; opening the page, or
// picking the count already set, calls nothing. Main thread only.
class AudioSettings final : public SettingsPage {
    Q_OBJECT
public:
    explicit AudioSettings(Preferences& preferences, QWidget* parent = nullptr);

    BoundPreference<std::int64_t> threads;
    ThemedChoiceButton* choice() const { return choice_; }

private:
    ThemedChoiceButton* choice_;
};

} // namespace quorl::studio
