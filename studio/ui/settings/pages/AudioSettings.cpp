/*
 * Builds a chooser of render thread counts over one stored preference, where 0 stands for the
 * automatic choice. A pick is stored first and then, if it differs from the old count, passed to
 * the hook in Preferences. Changes of the key made elsewhere only refresh the chooser and do not
 * call the hook from here.
 */
#include "studio/ui/settings/pages/AudioSettings.h"

#include "studio/model/text/NumberText.h"
#include "studio/ui/settings/SettingRow.h"
#include "studio/ui/settings/SettingsSection.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/settings/ThemedChoice.h"

namespace quorl::studio {

AudioSettings::AudioSettings(Preferences& preferences, QWidget* parent)
    : SettingsPage(parent), threads(preferences, "pref.renderThreads", 0) {
    setObjectName(QStringLiteral("audioSettings"));
    std::vector<ThemedChoice<std::int64_t>::Option> options{{0, settingsText("Automatic")},
                                                            {1, settingsText("1 (the audio thread only)")}};
    // A stored count outside this list, such as 3, matches no option, so the chooser shows its
    // dash.
    for (std::int64_t count : {2, 4, 6, 8}) options.push_back({count, QString::fromStdString(decimalText(count))});
    const QString name = settingsText("Processing threads");
    const BoundPreference<std::int64_t> bound = threads;
    // Uses make() rather than bound(), because a pick must do more than store the value; the
    // observer that bound() would add is attached below.
    choice_ = ThemedChoice<std::int64_t>::make(name,
                                               {[bound] { return bound.get(); },
                                                [bound](const std::int64_t& count) {
                                                    // Compared before the store, as afterwards both
                                                    // sides would be equal. With 4 stored, picking 4
                                                    // calls no hook, while picking 8 calls it with 8.
                                                    const bool changes = bound.get() != count;
                                                    bound.set(count);
                                                    if (changes && Preferences::onRenderThreadsChange)
                                                        Preferences::onRenderThreadsChange(count);
                                                }},
                                               std::move(options));
    threads.observe(choice_, [choice = choice_] { choice->refresh(); });

    auto* processing = new SettingsSection(
        settingsText("Processing"),
        settingsText("Tracks' instruments and plug-ins render side by side on several cores, each in step with the audio "
                     "device, so heavy sessions keep playing. Automatic uses one thread per performance core. The mix is "
                     "the same whatever you choose; changing it restarts audio for a moment."));
    processing->add(new SettingRow(name, choice_));
    add(processing);
}

} // namespace quorl::studio
