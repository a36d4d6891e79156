#pragma once

#include <QAbstractButton>
#include <QScrollArea>

#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/settings/BoundPreference.h"

namespace quorl::studio {

class ThemeMiniature;
class Switch;

// One theme offered on the Appearance page: its miniature, title and summary; a click makes it
// the current theme. Main thread only.
class ThemeCard final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeCard(ThemeID theme, QWidget* parent = nullptr);
    const ThemeID theme;
    ThemeMiniature* miniature() const { return miniature_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    ThemeMiniature* miniature_;
};

// The Appearance tab: where the transport sits, the status bar's explanations, the opening
// mark and its chord, and the four themes as cards. A scroll view of its own. Main thread only.
class AppearanceSettings final : public QScrollArea {
    Q_OBJECT
public:
    explicit AppearanceSettings(Preferences& preferences, QWidget* parent = nullptr);

    BoundPreference<bool> transportAtBottom;
    BoundPreference<bool> openingAnimation;
    BoundPreference<bool> openingSound;
    BoundPreference<bool> infoStrip;

    const std::vector<ThemeCard*>& cards() const { return cards_; }
    Switch* chordSwitch() const { return chord_; }

private:
    std::vector<ThemeCard*> cards_;
    Switch* chord_ = nullptr;
};

} // namespace quorl::studio
