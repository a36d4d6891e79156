/*
 * Builds the tab bar once and swaps the page below it whenever the stored tab text changes. A
 * click on a tab writes the tab's id to the preference; the preference's observer then runs
 * showSelected, which marks the buttons, retires the old page and has makePage build the next, so
 * a change of the key made elsewhere takes the same path. Three pages are assembled here from rows
 * whose controls read and write the view's BoundPreference members; the others are classes of
 * their own.
 */
#include "studio/ui/settings/SettingsView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/model/library/LibraryIndex.h"
#include "studio/ui/settings/pages/AppearanceSettings.h"
#include "studio/ui/settings/pages/AudioSettings.h"
#include "studio/ui/settings/pages/ConnectionSettings.h"
#include "studio/ui/settings/pages/LibrarySettings.h"
#include "studio/ui/settings/pages/PluginSettings.h"
#include "studio/ui/settings/SettingRow.h"
#include "studio/ui/settings/SettingsPage.h"
#include "studio/ui/settings/SettingsSection.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/settings/Switch.h"
#include "studio/ui/settings/ThemedChoice.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {
namespace {

// A tab button as assistive technology sees it: a button named by its title that can be
// pressed and says whether it is the selected tab.
class SettingsTabAccessible final : public QAccessibleWidget {
public:
    explicit SettingsTabAccessible(SettingsTabButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
    QAccessible::State state() const override {
        // Starts from the base class's state, so flags such as focused and disabled are still
        // reported beside the two added here.
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<SettingsTabButton*>(widget())->selected();
        return state;
    }
    // Press goes ahead of the actions the base class offers. doAction handles press itself and
    // sends any other name back to the base, so the two methods have to stay in step.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        // click() emits clicked as a mouse click does, so assistive technology switches tabs
        // through the same handler.
        if (action == pressAction()) static_cast<SettingsTabButton*>(widget())->click();
        else QAccessibleWidget::doAction(action);
    }
};

// Qt offers a factory objects of other classes too; null for those leaves them to the other
// factories.
QAccessibleInterface* settingsTabAccessible(const QString&, QObject* object) {
    if (auto* button = qobject_cast<SettingsTabButton*>(object)) return new SettingsTabAccessible(button);
    return nullptr;
}

// The bar behind the tabs, in the palette's surface colour.
class SettingsTabBar final : public QWidget {
public:
    explicit SettingsTabBar(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("settingsTabBar")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), themeColorsFor(*this).surface);
    }
};

// The record button's radio group: one choice per case, none checked for a stored text that
// names neither.
QWidget* recordButtonGroup(const BoundPreference<std::string>& preference) {
    auto* group = new QWidget;
    const QString label = settingsText("When pressed while stopped");
    group->setAccessibleName(label);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(settingsLabel(label, 12.5, QFont::Normal, &ThemeColors::silver, false, group), 0, Qt::AlignTop);
    auto* choices = new QVBoxLayout;
    choices->setSpacing(6);
    row->addLayout(choices, 1);
    auto* buttons = new QButtonGroup(group);
    std::vector<std::pair<QRadioButton*, std::string>> radios;
    for (Preferences::RecordButton button : Preferences::allRecordButtons()) {
        // The text stored for this case. Any case but standby maps to "immediate", so a further
        // case would share that text until it gets one of its own.
        const std::string raw = button == Preferences::RecordButton::standby ? "standby" : "immediate";
        auto* radio = new QRadioButton(group);
        radio->setText(QString::fromStdString(Preferences::title(button)));
        radio->setFont(controlFont(12.5));
        tintSettingsText(*radio, &ThemeColors::silver);
        buttons->addButton(radio);
        choices->addWidget(radio);
        radios.emplace_back(radio, raw);
        // clicked reports a press of the radio and is not emitted by setChecked, so showing a
        // stored value writes nothing back. The preference and the text are captured by value
        // because the parameter and the loop's string are gone by the time of a click.
        QObject::connect(radio, &QRadioButton::clicked, radio, [preference, raw] { preference.set(raw); });
    }
    // Runs once now and again at each change of the key. It compares the stored text with each
    // radio's own, so "standby" checks one radio and an unknown text clears them all.
    const auto show = [buttons, radios, preference] {
        const std::string stored = preference.get();
        // An exclusive group cannot show no choice; it stops being one while it is set.
        buttons->setExclusive(false);
        for (const auto& [radio, raw] : radios) {
            const QSignalBlocker quiet(radio);
            radio->setChecked(raw == stored);
        }
        buttons->setExclusive(true);
    };
    show();
    preference.observe(group, show);
    return group;
}

// The metronome level: 1000 steps from 0 to 1, so both ends store exactly 0 and 1.
QSlider* levelSlider(const BoundPreference<double>& preference) {
    constexpr int steps = 1000;
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, steps);
    slider->setFixedWidth(200);
    slider->setAccessibleName(settingsText("Metronome level"));
    const auto show = [slider, preference] {
        const double level = preference.get();
        // Without the blocker, showing a value would store it again, rounded: a stored 0.4567
        // moves the slider to step 457, and valueChanged would overwrite it with 0.457.
        const QSignalBlocker quiet(slider);
        // A level outside 0 to 1 is shown at the nearer end. lround takes the nearest step where a
        // plain cast would cut: a product of 449.9999 still gives step 450.
        slider->setValue(int(std::lround(std::clamp(level, 0.0, 1.0) * steps)));
    };
    show();
    // valueChanged comes with each step of a drag and with the keyboard too, so the level is
    // stored while the slider moves. If the observer then shows the stored value, it lands on the
    // same step: 457 stores 0.457, which rounds back to 457.
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [preference](int value) { preference.set(value == steps ? 1.0 : double(value) / steps); });
    preference.observe(slider, show);
    return slider;
}

} // namespace

SettingsTabButton::SettingsTabButton(SettingsView::Tab entry, QWidget* parent) : QAbstractButton(parent), tab(std::move(entry)) {
    // The initialiser runs for the first button created and is skipped after that, so the factory
    // is registered once however many tabs or views are built.
    static const bool installed = [] {
        QAccessible::installFactory(settingsTabAccessible);
        return true;
    }();
    (void)installed;
    // The parameter has been moved into the member by now, so the body reads tab and not entry.
    setObjectName(QString::fromStdString("settingsTab." + tab.id));
    setText(tab.title);
    setAccessibleName(tab.title);
    setFixedSize(66, 46);
    // Focus arrives by the Tab key and not by a click, so clicking a tab does not bring up the
    // focus ring of paintEvent.
    setFocusPolicy(Qt::TabFocus);
}

void SettingsTabButton::setSelected(bool selected) {
    // showSelected calls this on every button at each switch; the early return keeps repaints and
    // accessibility events to the buttons whose state really changes.
    if (selected_ == selected) return;
    selected_ = selected;
    // The event names the flags that changed, not their new values, so selected is true here for a
    // deselection as well. The new value is read through the accessible's state(), which is why
    // selected_ is set before the event goes out.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void SettingsTabButton::paintEvent(QPaintEvent*) {
    const ThemeColors& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, colors.raisedHigh);
    }
    const QColor ink = selected_ ? colors.accent : colors.muted;
    const QFont font = controlFont(10.5, QFont::Medium);
    const QFontMetricsF metrics(font);
    const qreal symbol = SymbolImages::side(14);
    const qreal total = symbol + 3 + metrics.height();
    const qreal top = (height() - total) / 2;
    SymbolImages::draw(painter, QPointF(width() / 2.0, top + symbol / 2), tab.symbol, 14, ink);
    painter.setFont(font);
    painter.setPen(ink);
    // A title a little wider than the button ("Connections") is narrowed to fit, not cut.
    const qreal titleWidth = metrics.horizontalAdvance(tab.title);
    // One point stays free on either side. At a width of 66 a title 80 wide is scaled by 64 / 80 =
    // 0.8, while one of 64 or less keeps its shape.
    const qreal squeeze = titleWidth > width() - 2 ? (width() - 2) / titleWidth : 1.0;
    painter.save();
    // The origin moves to the button's middle before the scaling, so the title shrinks evenly
    // towards the centre. The rectangle below is in unscaled units and therefore spans the title's
    // full width.
    painter.translate(width() / 2.0, top + symbol + 3);
    painter.scale(squeeze, 1.0);
    painter.drawText(QRectF(-titleWidth / 2, 0, titleWidth, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, tab.title);
    // Takes the scaling back before the focus ring, which is drawn in the button's own
    // coordinates.
    painter.restore();
    if (hasFocus()) {
        painter.setPen(QPen(colors.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen's width, which keeps the whole line inside the button.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

// Built at the first call and kept, titles included, so the texts are those looked up at that
// moment. The ids are what a click stores, and pageFor and makePage compare against the same
// words.
const std::vector<SettingsView::Tab>& SettingsView::tabs() {
    // The symbols are the nearest shapes of the studio's own set.
    static const std::vector<Tab> table{
        {"recording", settingsText("Recording"), QStringLiteral("circle.circle")},
        {"transport", settingsText("Transport"), QStringLiteral("play.circle")},
        {"appearance", settingsText("Appearance"), QStringLiteral("paintpalette.fill")},
        {"library", settingsText("Library"), QStringLiteral("folder")},
        {"keyboard", settingsText("Keyboard"), QStringLiteral("keyboard")},
        {"audio", settingsText("Audio"), QStringLiteral("gauge.with.dots.needle.33percent")},
        {"plugins", settingsText("Plug-ins"), QStringLiteral("square.grid.2x2.fill")},
        {"connections", settingsText("Connections"), QStringLiteral("arrow.triangle.branch")},
    };
    return table;
}

std::string SettingsView::pageFor(const std::string& id) {
    // "recording" is not in the list because the fallback covers it along with unknown texts. A
    // new tab has to be added in tabs(), here and in makePage; left out here, its button would be
    // drawn as selected above the Recording page.
    for (const char* page : {"transport", "appearance", "library", "keyboard", "audio", "plugins", "connections"})
        if (id == page) return page;
    return "recording";
}

// The preferences are bound in the initialiser list because showSelected, at the end of the body,
// builds a page that reads them. Creating column_ with the view as its parent also installs it as
// the view's layout.
SettingsView::SettingsView(Session& owner, RemoteListener* listener, QWidget* parent)
    : QWidget(parent), session(owner), remote(listener),
      recordButton(owner.preferences(), "pref.recordButton", "immediate"),
      countInBars(owner.preferences(), "pref.countInBars", 0),
      countInOnPlay(owner.preferences(), "pref.countInOnPlay", false),
      autoArm(owner.preferences(), "pref.autoArmSelectedTrack", false),
      recordQuantize(owner.preferences(), "pref.recordQuantize", 0),
      followPlayhead(owner.preferences(), "pref.followPlayhead", true),
      returnToStart(owner.preferences(), "pref.returnToStartOnStop", true),
      metronomeLevel(owner.preferences(), "pref.metronomeLevel", 0.45),
      musicalTyping(owner.preferences(), "pref.musicalTypingWithCapsLock", true),
      confirmDeletions(owner.preferences(), "pref.confirmDeletions", true),
      tab(owner.preferences(), "settingsTab", "recording"), column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(contentWidth, contentHeight);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* bar = new SettingsTabBar(this);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(0, 6, 0, 6);
    buttons->setSpacing(2);
    // This stretch and its twin after the loop share the spare width and so keep the buttons
    // centred.
    buttons->addStretch(1);
    for (const Tab& entry : tabs()) {
        auto* button = new SettingsTabButton(entry, bar);
        const std::string id = entry.id;
        // The handler stores the id and does nothing else; marking the button and changing the
        // page are left to the observer registered below.
        connect(button, &QAbstractButton::clicked, this, [this, id] { tab.set(id); });
        buttons->addWidget(button);
        tabButtons_.push_back(button);
    }
    buttons->addStretch(1);
    column_->addWidget(bar);
    column_->addWidget(new Hairline(false, true, this));

    // Comes after the loop, since it marks the buttons in tabButtons_, and after the bar and
    // hairline, since it appends the page to the column below them.
    showSelected();
    tab.observe(this, [this] { showSelected(); });
}

SettingsView::~SettingsView() = default;

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), themeColorsFor(*this).graphite);
}

void SettingsView::showSelected() {
    const std::string stored = tab.get();
    for (SettingsTabButton* button : tabButtons_) button->setSelected(button->tab.id == stored);
    // Null at the first call, from the constructor, when there is no page to retire.
    if (page_) {
        // The old page may be the sender of what led here: it goes at the next turn, unseen.
        QWidget* old = page_;
        column_->removeWidget(old);
        old->hide();
        // The page is hidden first because a widget without a parent counts as a window of its
        // own. Unparented, it is no longer among the view's children while it waits for deletion.
        old->setParent(nullptr);
        old->deleteLater();
    }
    pageID_ = pageFor(stored);
    page_ = makePage(pageID_);
    page_->setParent(this);
    // The stretch factor gives the page the height that the bar and the hairline leave over.
    column_->addWidget(page_, 1);
    page_->show();
}

// Expects an id from pageFor and falls back to Recording for anything it does not list. The page
// comes back without a parent; showSelected adopts it and puts it into the layout.
QWidget* SettingsView::makePage(const std::string& id) {
    Preferences& preferences = session.preferences();
    if (id == "transport") return transport();
    if (id == "keyboard") return keyboard();
    if (id == "audio") return new AudioSettings(preferences);
    if (id == "plugins") return new PluginSettings(preferences, session.api);
    if (id == "appearance") return new AppearanceSettings(preferences);
    if (id == "library") return new LibrarySettings(session.prompter(), LibraryIndex::shared());
    if (id == "connections") return new ConnectionSettings(session, remote);
    return recording();
}

QWidget* SettingsView::recording() {
    auto* page = new SettingsPage;

    auto* button = new SettingsSection(settingsText("Record button"),
                                       settingsText("While playing, Record always punches in at the playhead."));
    button->add(recordButtonGroup(recordButton));
    page->add(button);

    auto* countIn = new SettingsSection(settingsText("Count-in"));
    // The chooser gets a longer name than the row's label, since "Before recording" says little
    // when read out without the section title. In each pair the number to store comes before its
    // title.
    countIn->add(new SettingRow(settingsText("Before recording"),
                                ThemedChoice<std::int64_t>::bound(settingsText("Count-in before recording"), countInBars,
                                                                  {{0, settingsText("Off")},
                                                                   {1, settingsText("1 bar")},
                                                                   {2, settingsText("2 bars")}})));
    // One text serves as the row's label and as the switch's own, so what is read out matches what
    // is seen. The other switch rows do the same.
    const QString onPlayText = settingsText("Also count in before normal playback");
    Switch* onPlay = Switch::bound(onPlayText, countInOnPlay);
    // Greyed out while there is no count-in; its stored value stays for when there is one.
    const auto enable = [onPlay, bars = countInBars] { onPlay->setEnabled(bars.get() >= 1); };
    // Sets the first state; the observer below takes care of later changes.
    enable();
    countInBars.observe(onPlay, enable);
    countIn->add(new SettingRow(onPlayText, onPlay));
    page->add(countIn);

    auto* notes = new SettingsSection(
        settingsText("Notes"),
        settingsText("Recorded notes start on the nearest step; their lengths are kept. Quantize again later in the editor."));
    const QString quantize = settingsText("Quantize recorded notes");
    // The stored number counts the steps in a whole note, which gives triplets a number as well:
    // three of them take the place of two plain notes, so 1/8 triplets are 8 * 3 / 2 = 12 and 1/16
    // triplets 24. The menu keeps the order written here, plain steps first, not the order of the
    // numbers.
    notes->add(new SettingRow(quantize, ThemedChoice<std::int64_t>::bound(quantize, recordQuantize,
                                                                          {{0, settingsText("Off")},
                                                                           {4, settingsText("1/4")},
                                                                           {8, settingsText("1/8")},
                                                                           {16, settingsText("1/16")},
                                                                           {32, settingsText("1/32")},
                                                                           {12, settingsText("1/8 triplets")},
                                                                           {24, settingsText("1/16 triplets")}})));
    page->add(notes);

    auto* armed = new SettingsSection(settingsText("Armed tracks"),
                                      settingsText("Off by default: Record only uses tracks you armed yourself."));
    const QString armText = settingsText("If nothing is armed, arm the selected audio track (or a new one)");
    armed->add(new SettingRow(armText, Switch::bound(armText, autoArm)));
    page->add(armed);
    return page;
}

QWidget* SettingsView::transport() {
    auto* page = new SettingsPage;

    auto* playback = new SettingsSection(settingsText("Playback"));
    const QString follow = settingsText("Follow the playhead while playing");
    playback->add(new SettingRow(follow, Switch::bound(follow, followPlayhead)));
    const QString back = settingsText("Return to where playback started when stopping");
    playback->add(new SettingRow(back, Switch::bound(back, returnToStart)));
    page->add(playback);

    auto* metronome = new SettingsSection(settingsText("Metronome"));
    // The row shows the short "Level" under its section title, while the slider carries the full
    // "Metronome level" as its accessible name.
    metronome->add(new SettingRow(settingsText("Level"), levelSlider(metronomeLevel)));
    page->add(metronome);

    auto* editing = new SettingsSection(settingsText("Editing"),
                                        settingsText("Clips and notes are deleted at once; the notice that follows has Undo."));
    const QString ask = settingsText("Ask before deleting tracks, devices and takes");
    editing->add(new SettingRow(ask, Switch::bound(ask, confirmDeletions)));
    page->add(editing);
    return page;
}

QWidget* SettingsView::keyboard() {
    auto* page = new SettingsPage;
    // The two literals join into one English text, and that whole text is the key of the lookup: a
    // changed letter or space looks for a different entry. The letters named are a description, so
    // editing them here remaps no key.
    auto* typing = new SettingsSection(settingsText("Musical typing"),
                                       settingsText("A S D F G H J K L play white keys, W E T Y U O P play black keys, Z "
                                                    "and X change octave, C and V change velocity."));
    const QString caps = settingsText("Caps Lock turns the computer keyboard into a musical keyboard");
    typing->add(new SettingRow(caps, Switch::bound(caps, musicalTyping)));
    page->add(typing);
    return page;
}

} // namespace quorl::studio
