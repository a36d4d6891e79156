/*
 * Builds the Appearance page once, in its constructor: controls tied to boolean preferences above
 * a two-column grid of theme cards. Controls and preferences are joined by callbacks holding their
 * own copies of the preference, plus observers that bring later changes back to the widget. A
 * theme card keeps no selected state: its click goes to the shared ThemeStore, and the
 * themeChanged signal then repaints the miniature of each card, the old choice's as well as the
 * new one's.
 */
#include "studio/ui/settings/pages/AppearanceSettings.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/panes/PaneScrollBarStyle.h"
#include "studio/ui/settings/SettingRow.h"
#include "studio/ui/settings/SettingsSection.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/settings/Switch.h"
#include "studio/ui/settings/pages/ThemeMiniature.h"

namespace quorl::studio {

ThemeCard::ThemeCard(ThemeID card, QWidget* parent) : QAbstractButton(parent), theme(card), miniature_(new ThemeMiniature(card, this)) {
    const QString titleText = QString::fromStdString(title(theme));
    // The button's own text is not drawn, since paintEvent is empty; the labels below show the
    // title and summary.
    setText(titleText);
    setAccessibleName(titleText);
    // This fromLatin1 call reads up to a terminating zero, so rawValue must refer to
    // zero-terminated text.
    setObjectName(QString::fromLatin1(rawValue(theme).data()));
    // Tab reaches the card, while a click selects the theme without taking the keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(miniature_);
    QLabel* name = settingsLabel(titleText, 13, QFont::DemiBold, &ThemeColors::silver, false, this);
    // Mouse events pass through the label, so a press on the words lands on the card and counts as
    // its click.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(name);
    QLabel* about = settingsLabel(QString::fromStdString(summary(theme)), 11, QFont::Normal, &ThemeColors::muted, true, this);
    about->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(about);
    connect(this, &QAbstractButton::clicked, this, [card] { ThemeStore::shared().select(card); });
    // The outlines move to the new current card.
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, miniature_, qOverload<>(&QWidget::update));
}

QSize ThemeCard::sizeHint() const { return layout()->sizeHint(); }

AppearanceSettings::AppearanceSettings(Preferences& preferences, QWidget* parent)
    : QScrollArea(parent), transportAtBottom(preferences, "pref.transportAtBottom", false),
      openingAnimation(preferences, "pref.openingAnimation", true), openingSound(preferences, "pref.openingSound", true),
      infoStrip(preferences, "pref.infoStrip", true) {
    setObjectName(QStringLiteral("appearanceSettings"));
    setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, which lets long texts wrap; with the horizontal bar
    // off, wider content could not be scrolled to.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PaneScrollBarStyle::apply(*this);
    viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(18);

    auto* layoutSection = new SettingsSection(
        settingsText("Layout"),
        settingsText("At the foot, the transport sits just above the status bar; the window's top keeps the document's name."));
    // The bar's callbacks hold this copy rather than a pointer to the page.
    const BoundPreference<bool> atBottom = transportAtBottom;
    auto* placement = new SegmentBar(settingsText("Transport"),
                                     bindSegmentBar<bool>([atBottom] { return atBottom.get(); },
                                                          [atBottom](const bool& bottom) { atBottom.set(bottom); }),
                                     {segmentItem(false, settingsText("At the top")), segmentItem(true, settingsText("At the bottom"))},
                                     24, true, std::nullopt);
    // A change of the key made outside the bar reaches it here; without this it could go on
    // showing the old position.
    transportAtBottom.observe(placement, [placement] { placement->rebuild(); });
    layoutSection->add(placement);
    stack->addWidget(layoutSection);

    auto* help = new SettingsSection(
        settingsText("Help"),
        settingsText("Point at any control to read what it does at the foot of the studio, without waiting for its tooltip."));
    const QString describe = settingsText("Describe what the pointer is over in the status bar");
    help->add(new SettingRow(describe, Switch::bound(describe, infoStrip)));
    stack->addWidget(help);

    // The chord's condition names what stands for the system's sound effects here.
    auto* opening = new SettingsSection(
        settingsText("Opening"),
        settingsText("A click or any key skips it. The chord stays silent while Linux's interface sound effects are off "
                     "(Sound settings)."));
    const QString mark = settingsText("Show the Quorl mark as the studio opens");
    opening->add(new SettingRow(mark, Switch::bound(mark, openingAnimation)));
    const QString chord = settingsText("Play a chord with it");
    // Kept as a member because its enabled state depends on another preference and chordSwitch()
    // hands it out.
    chord_ = Switch::bound(chord, openingSound);
    // Only the switch is disabled; the stored chord choice stays as it is. With the chord on and
    // the animation turned off, openingSound remains true and applies again once the animation is
    // back.
    const auto enable = [switchView = chord_, animation = openingAnimation] { switchView->setEnabled(animation.get()); };
    // Run once for the state at opening, since the observer below covers just the later changes.
    enable();
    openingAnimation.observe(chord_, enable);
    opening->add(new SettingRow(chord, chord_));
    stack->addWidget(opening);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    int index = 0;
    for (ThemeID theme : allThemes) {
        auto* card = new ThemeCard(theme);
        cards_.push_back(card);
        // Fills row by row: index 2 goes to row 1, column 0, and index 3 to row 1, column 1.
        grid->addWidget(card, index / 2, index % 2);
        ++index;
    }
    // Equal stretch shares the spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The cards were made without a parent; joining the column's layout makes them children of the
    // column. cards_ merely points at them.
    stack->addLayout(grid);
    stack->addStretch(1);
    // Comes last because a scroll area needs the widget's layout to be in place already; it also
    // takes ownership of the column.
    setWidget(column);
}

} // namespace quorl::studio
