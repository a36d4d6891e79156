// The selected pad's toolbar and its Sound, Envelope and Filter cards. Every control edits
// through the panel's draft: a knob previews at each step of its gesture and commits once at its
// end; chips and menu items preview and commit at once.

#include "studio/ui/sampler/drumkit/DrumKitPanel.h"

#include "studio/model/values/Grid.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/text/ElidingLabel.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <charconv>
#include <QFontMetricsF>

#include <cmath>

namespace quorl::studio {

namespace padcards_detail {

// Fixed digits without the locale; `std::to_chars` rounds ties to even.
std::string cardFixed(double value, int digits) {
    // The buffer bounds the length of the text. A value whose fixed form needs more than 64
    // characters, such as 1e70, makes `std::to_chars` report an error, and the text falls back to
    // "0".
    char buffer[64];
    const auto [end, problem] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    if (problem != std::errc{}) return "0";
    return std::string(buffer, end);
}

std::string cardSignedFixed(double value, int digits) {
    std::string text = cardFixed(value, digits);
    if (text.empty() || text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

QFont cardFont(double points, QFont::Weight weight, bool mono = false) {
    QFont f = QApplication::font();
    if (mono) {
        f.setFamily(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
    }
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

QLabel* cardLabel(const QFont& font, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    return made;
}

void cardColorLabel(QLabel* label, QColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Makes a row and everything in it ignore the pointer, or take it again. Its look stays.
void cardSetInert(QWidget* row, bool inert) {
    row->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    // The search goes down through every level, so the dial and labels inside a PadKnob are
    // covered too.
    for (QWidget* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
}

} // namespace padcards_detail

using namespace padcards_detail;

// ---------------------------------------------------------------- value texts

std::string DrumKitPanel::format(double value, const std::string& unit) {
    // The unit picks the scale as well as the suffix: 440 in Hz reads "440 Hz" and 2500 reads "2.5
    // kHz". Times below a second turn into milliseconds, so 0.25 reads "250 ms" and 1.5 reads
    // "1.50 s".
    if (unit == "Hz") return value >= 1000 ? cardFixed(value / 1000, 1) + " kHz" : cardFixed(value, 0) + " Hz";
    if (unit == "s") return value < 1 ? cardFixed(value * 1000, 0) + " ms" : cardFixed(value, 2) + " s";
    if (unit == "st") return cardSignedFixed(value, 1) + " st";
    if (unit == "dB") return cardSignedFixed(value, 1) + " dB";
    if (unit == "%") return cardFixed(value * 100, 0) + "%";
    // A unit not matched above is shown as a pan position: 0 is "C", -0.25 is "L25" and 1 is
    // "R100". The magnitude is used because the letter already carries the side.
    if (value == 0) return "C";
    return std::string(value < 0 ? "L" : "R") + cardFixed(std::fabs(value) * 100, 0);
}

// ---------------------------------------------------------------- the captioned knob

PadKnob::PadKnob(Knob* knob, const QString& caption, std::string unit, QWidget* parent)
    : QWidget(parent), knob_(knob), unit_(std::move(unit)) {
    setFixedWidth(62);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    knob_->setParent(this);
    column->addWidget(knob_, 0, Qt::AlignHCenter);
    caption_ = cardLabel(cardFont(9.5, QFont::Medium), this);
    caption_->setText(caption);
    caption_->setAlignment(Qt::AlignHCenter);
    // A caption longer than the knob's column ("Resonance") is set smaller, down to 8 points,
    // rather than cut: the cards' rows keep their widths.
    QFont captionFont = caption_->font();
    // Goes down in quarter points, six steps at most from 9.5 to 8. It measures against width(),
    // so the fixed width has to be set before this. A caption still too wide at 8 points keeps
    // that size.
    while (captionFont.pointSizeF() > 8 && QFontMetricsF(captionFont).horizontalAdvance(caption) > width())
        captionFont.setPointSizeF(std::max(8.0, captionFont.pointSizeF() - 0.25));
    caption_->setFont(captionFont);
    column->addWidget(caption_);
    value_ = cardLabel(cardFont(9.5, QFont::Normal, true), this);
    value_->setAlignment(Qt::AlignHCenter);
    column->addWidget(value_);
    setValue(knob_->value());
    knob_->setValue(knob_->value());
}

QString PadKnob::caption() const { return caption_->text(); }
QString PadKnob::valueText() const { return value_->text(); }

// Moves the dial and rewrites the text beneath it together, so the two agree. The colours are read
// from the theme on each call, so pushing the values is enough to pick up a changed palette.
void PadKnob::setValue(double value) {
    knob_->setValue(value);
    value_->setText(QString::fromStdString(DrumKitPanel::format(value, unit_)));
    const auto& p = ThemeStore::shared().palette();
    cardColorLabel(caption_, paletteColor(p.muted));
    cardColorLabel(value_, paletteColor(p.silver));
}

// Makes a dial in the track's current colour and wraps it with its caption and value text. The
// wrapper is also recorded in knobs_, where padKnob finds it by caption.
PadKnob* DrumKitPanel::knob(const QString& title, double value, KnobRange range, double defaultValue,
                            const std::string& unit, KnobTaper taper, std::function<void(double)> change,
                            std::function<void()> commit) {
    // A range that spans zero counts as bipolar even when it is lopsided: {-24, 24} and {-36, 12}
    // do, while {0, 1} and {0.005, 5} do not.
    const bool bipolar = range.lower < 0 && range.upper > 0;
    auto* dial = new Knob(QString(), value, range, defaultValue, taper, bipolar, toQColor(session.trackColor(trackID)),
                          34, [unit](double v) { return format(v, unit); }, std::move(change), std::move(commit),
                          std::nullopt, std::nullopt);
    auto* made = new PadKnob(dial, title, unit);
    knobs_.push_back(made);
    return made;
}

ChipButton* DrumKitPanel::toggle(const QString& title, bool on, const QString& help, std::function<void()> action) {
    auto* chip = new ChipButton(title, on, 22, -1, 10.5, std::move(action));
    Explained::attach(chip, explained(QString(), help));
    chips_.push_back(chip);
    return chip;
}

// The caption serves as the key and the first match wins, so captions must differ across the
// cards. Entries are QPointers that turn null when their widget is deleted, hence the check before
// use; without a match the result is null.
PadKnob* DrumKitPanel::padKnob(const QString& caption) const {
    for (const auto& k : knobs_)
        if (k && k->caption() == caption) return k;
    return nullptr;
}

ChipButton* DrumKitPanel::chip(const QString& title) const {
    for (const auto& c : chips_)
        if (c && c->title == title) return c;
    return nullptr;
}

// ---------------------------------------------------------------- cards

void DrumKitPanel::rebuildCardsForTint() {
    const QColor tint = toQColor(session.trackColor(trackID));
    // The Tune knob stands in for the others, since they all take the same track colour when made.
    // An unchanged tint returns below, and so does a call made before the cards exist, when there
    // is no such knob.
    PadKnob* any = padKnob(QStringLiteral("Tune"));
    if (any == nullptr || any->knob()->tint() == tint || cardScroll_ == nullptr) return;
    // A knob's tint is fixed when it is made: the cards are made anew in the track's new colour.
    delete cardScroll_->takeWidget();
    cards_.clear();
    // Comes after the delete, which has just turned the old cards' pointers null. Swept earlier,
    // they would still count as alive and stay in the list.
    std::erase_if(knobs_, [](const QPointer<PadKnob>& k) { return k.isNull(); });
    std::erase_if(chips_, [](const QPointer<ChipButton>& c) { return c.isNull(); });
    cardStrip_ = buildCards();
    cardScroll_->setWidget(cardStrip_);
}

// Tune, Gain and Pan belong to the zone and go through preview, while Velocity belongs to the
// pad's own sound and goes through ownSound; both paths end in commit. The arguments give the
// dials their first positions, and the pusher below keeps them current.
QWidget* DrumKitPanel::soundCard(const SamplerPatch::Zone& zone, const SamplerPatch::OwnSound& sound) {
    auto* card = new QWidget;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    PadKnob* tune = knob(QStringLiteral("Tune"), zone.tune, {-24, 24}, 0, "st", KnobTaper::linear,
                         [this](double v) { preview([v](SamplerPatch::Zone& z) { z.tune = v; }); },
                         [this] { commit("Tune"); });
    PadKnob* gain = knob(QStringLiteral("Gain"), zone.gain, {-36, 12}, 0, "dB", KnobTaper::linear,
                         [this](double v) { preview([v](SamplerPatch::Zone& z) { z.gain = v; }); },
                         [this] { commit("Gain"); });
    PadKnob* pan = knob(QStringLiteral("Pan"), zone.pan, {-1, 1}, 0, "", KnobTaper::linear,
                        [this](double v) { preview([v](SamplerPatch::Zone& z) { z.pan = v; }); },
                        [this] { commit("Pan"); });
    PadKnob* velocity = knob(QStringLiteral("Velocity"), sound.velocityToAmp, {0, 1}, 0.8, "%", KnobTaper::linear,
                             [this](double v) { ownSound([v](SamplerPatch::OwnSound& o) { o.velocityToAmp = v; }); },
                             [this] { commit("Velocity"); });
    for (PadKnob* k : {tune, gain, pan, velocity}) row->addWidget(k, 0, Qt::AlignVCenter);
    // Later values arrive through this function rather than by rebuilding the card. It captures
    // the knobs as plain pointers, so it is stored next to the card that owns them and must not
    // run once that card is gone.
    pushers_.push_back({card, [=](const SamplerPatch::Zone& z, const SamplerPatch::OwnSound& o) {
        tune->setValue(z.tune);
        gain->setValue(z.gain);
        pan->setValue(z.pan);
        velocity->setValue(o.velocityToAmp);
    }});
    return card;
}

QWidget* DrumKitPanel::envelopeCard(const SamplerPatch::OwnSound& sound) {
    auto* card = new QWidget;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Attack may be 0, which a logarithmic scale cannot reach, so it uses the quadratic taper.
    // Decay and Release start at 0.005, shown as "5 ms", and can use the log one.
    PadKnob* attack = knob(QStringLiteral("Attack"), sound.amp.attack, {0, 2}, 0.001, "s", KnobTaper::quadratic,
                           [this](double v) { ownSound([v](SamplerPatch::OwnSound& o) { o.amp.attack = v; }); },
                           [this] { commit("Attack"); });
    PadKnob* decay = knob(QStringLiteral("Decay"), sound.amp.decay, {0.005, 5}, 0.25, "s", KnobTaper::log,
                          [this](double v) { ownSound([v](SamplerPatch::OwnSound& o) { o.amp.decay = v; }); },
                          [this] { commit("Decay"); });
    PadKnob* sustain = knob(QStringLiteral("Sustain"), sound.amp.sustain, {0, 1}, 1.0, "%", KnobTaper::linear,
                            [this](double v) { ownSound([v](SamplerPatch::OwnSound& o) { o.amp.sustain = v; }); },
                            [this] { commit("Sustain"); });
    PadKnob* release = knob(QStringLiteral("Release"), sound.amp.release, {0.005, 5}, 0.15, "s", KnobTaper::log,
                            [this](double v) { ownSound([v](SamplerPatch::OwnSound& o) { o.amp.release = v; }); },
                            [this] { commit("Release"); });
    for (PadKnob* k : {attack, decay, sustain, release}) row->addWidget(k, 0, Qt::AlignVCenter);
    pushers_.push_back({card, [=](const SamplerPatch::Zone&, const SamplerPatch::OwnSound& o) {
        attack->setValue(o.amp.attack);
        decay->setValue(o.amp.decay);
        sustain->setValue(o.amp.sustain);
        release->setValue(o.amp.release);
    }});
    return card;
}

// Sets which types get a chip and their order from left to right. Notch is left out although
// chipTitle can name it: a sound that uses it lights no chip, and its two knobs stay usable.
std::vector<SamplerPatch::FilterType> DrumKitPanel::filterChips() {
    using F = SamplerPatch::FilterType;
    return {F::off, F::lp, F::lp24, F::hp, F::bp};
}

QString DrumKitPanel::chipTitle(SamplerPatch::FilterType type) {
    switch (type) {
    case SamplerPatch::FilterType::off: return QStringLiteral("Off");
    case SamplerPatch::FilterType::lp: return QStringLiteral("LP");
    case SamplerPatch::FilterType::lp24: return QStringLiteral("LP24");
    case SamplerPatch::FilterType::hp: return QStringLiteral("HP");
    case SamplerPatch::FilterType::bp: return QStringLiteral("BP");
    case SamplerPatch::FilterType::notch: return QStringLiteral("NOTCH");
    }
    return {};
}

// A click on a type chip writes the type into the draft; the pusher then lights the matching chip
// and darkens the rest. That one is lit at a time comes from comparing with one stored value, not
// from the chips.
QWidget* DrumKitPanel::filterCard(const SamplerPatch::OwnSound& sound) {
    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* types = new QHBoxLayout;
    types->setSpacing(2);
    std::vector<std::pair<SamplerPatch::FilterType, ChipButton*>> typeChips;
    for (const auto type : filterChips()) {
        auto* made = new ChipButton(chipTitle(type), sound.filter == type, 20, 3, 10, [this, type] {
            ownSound([type](SamplerPatch::OwnSound& o) { o.filter = type; });
            commit("Filter");
        });
        made->fixedWidth = 34;
        chips_.push_back(made);
        typeChips.emplace_back(type, made);
        types->addWidget(made);
    }
    types->addStretch(1);
    column->addLayout(types);
    filterKnobs_ = new QWidget(card);
    auto* row = new QHBoxLayout(filterKnobs_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The log taper spreads the three decades from 20 to 20000 evenly over the dial. On a linear
    // one, everything below 2000 would sit in the first tenth of the turn.
    PadKnob* cutoff = knob(QStringLiteral("Cutoff"), sound.cutoff, {20, 20000}, 18000, "Hz", KnobTaper::log,
                           [this](double v) { ownSound([v](SamplerPatch::OwnSound& o) { o.cutoff = v; }); },
                           [this] { commit("Cutoff"); });
    PadKnob* resonance = knob(QStringLiteral("Resonance"), sound.resonance, {0, 1}, 0.1, "%", KnobTaper::linear,
                              [this](double v) { ownSound([v](SamplerPatch::OwnSound& o) { o.resonance = v; }); },
                              [this] { commit("Resonance"); });
    row->addWidget(cutoff);
    row->addWidget(resonance);
    row->addStretch(1);
    column->addWidget(filterKnobs_);
    // The row takes ownership of the effect. A new QGraphicsOpacityEffect starts at 0.7, so the
    // row has its proper look once the pusher has run for the first time.
    auto* dim = new QGraphicsOpacityEffect(filterKnobs_);
    filterKnobs_->setGraphicsEffect(dim);
    // A local copy, so the pusher keeps hold of this card's row even after the member points at
    // the row of a rebuilt card.
    QWidget* knobs = filterKnobs_;
    pushers_.push_back({card, [=](const SamplerPatch::Zone&, const SamplerPatch::OwnSound& o) {
        for (const auto& [type, c] : typeChips) c->setOn(o.filter == type);
        cutoff->setValue(o.cutoff);
        resonance->setValue(o.resonance);
        // With the filter off the knobs still show the stored cutoff and resonance, but dimmed and
        // closed to the pointer. Choosing a type changes neither value.
        const bool off = o.filter == SamplerPatch::FilterType::off;
        dim->setOpacity(off ? 0.45 : 1.0);
        cardSetInert(knobs, off);
    }});
    return card;
}

// ---------------------------------------------------------------- toolbar

std::vector<QString> DrumKitPanel::chokeItems() {
    // The position in this list is the group number: 0 is no choke and 1 to 8 are the groups. The
    // menu hands back the chosen position as the group, so nothing may be inserted ahead or
    // reordered.
    std::vector<QString> items{QStringLiteral("No Choke")};
    for (int group = 1; group <= 8; ++group) items.push_back(QStringLiteral("Choke Group %1").arg(group));
    return items;
}

QString DrumKitPanel::chokeTitle(int group) {
    return group == 0 ? QStringLiteral("No Choke") : QStringLiteral("Choke %1").arg(group);
}

void DrumKitPanel::chooseChoke(int group) {
    preview([group](SamplerPatch::Zone& z) { z.choke = group; });
    commit("Choke");
}

QWidget* DrumKitPanel::padToolbar(const SamplerPatch::Zone& zone, const SamplerPatch::OwnSound& sound) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("padToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QLabel* number = cardLabel(cardFont(10.5, QFont::Black), bar);
    number->setObjectName(QStringLiteral("padNumber"));
    // The sound's name gives way first where the column is narrow, so the chips stay whole.
    auto* name = new ElidingLabel(QString(), Qt::ElideRight, 40, bar);
    name->setFont(cardFont(12.5, QFont::DemiBold));
    name->setObjectName(QStringLiteral("padSound"));
    QLabel* note = cardLabel(cardFont(10.5, QFont::Normal, true), bar);
    note->setObjectName(QStringLiteral("padNote"));
    row->addWidget(number);
    row->addWidget(name);
    row->addWidget(note);
    row->addSpacing(8);
    row->addStretch(1);
    ChipButton* oneShot = toggle(QStringLiteral("One-Shot"), sound.oneShot,
                                 QStringLiteral("Plays to the end whatever the key does"), [this] {
                                     ownSound([](SamplerPatch::OwnSound& o) { o.oneShot = !o.oneShot; });
                                     commit("One-Shot");
                                 });
    ChipButton* reverse = toggle(QStringLiteral("Reverse"), zone.reverse, QStringLiteral("Plays backwards"), [this] {
        preview([](SamplerPatch::Zone& z) { z.reverse = !z.reverse; });
        commit("Reverse");
    });
    row->addWidget(oneShot);
    row->addWidget(reverse);
    chokeButton_ = new KitMenuButton(
        11,
        [this] {
            // Worked out when the button calls this, so the mark shows the choke of the pad
            // selected at that time. Without a zone it is -1, which equals no position, and no
            // item is marked.
            const auto at = zoneIndex();
            const int chosen = at ? current().zones[*at].choke : -1;
            std::vector<std::pair<QString, bool>> items;
            const auto titles = chokeItems();
            for (std::size_t group = 0; group < titles.size(); ++group)
                items.emplace_back(titles[group], int(group) == chosen);
            return items;
        },
        [this](std::size_t group) { chooseChoke(int(group)); }, bar);
    Explained::attach(chokeButton_, explained(QStringLiteral("Pads in one choke group cut each other off (open and "
                                                             "closed hats)")));
    row->addWidget(chokeButton_);
    KitMenuButton* choke = chokeButton_;
    pushers_.push_back({bar, [=, this](const SamplerPatch::Zone& z, const SamplerPatch::OwnSound& o) {
        const auto& p = ThemeStore::shared().palette();
        // Pads count from 0 inside and from 1 on screen: a selection of 4 reads "PAD 5".
        // Selection, track colour and sound name are looked up at push time, so one pusher serves
        // all pads and a new track colour needs no rebuild here.
        number->setText(QStringLiteral("PAD %1").arg(selected() + 1));
        cardColorLabel(number, toQColor(session.trackColor(trackID)));
        name->setFullText(soundName(session.state(), z));
        cardColorLabel(name, paletteColor(p.silver));
        note->setText(QString::fromStdString(Pitch::name(baseNote + selected())));
        cardColorLabel(note, paletteColor(p.dim));
        oneShot->setOn(o.oneShot);
        reverse->setOn(z.reverse);
        // updateGeometry makes the layout measure the button again, as titles differ in width. The
        // comparison spares that work when a push leaves the choke as it was.
        if (choke->text() != chokeTitle(z.choke)) {
            choke->setText(chokeTitle(z.choke));
            choke->updateGeometry();
        }
        choke->setTint(paletteColor(p.silver));
    }});
    return bar;
}

} // namespace quorl::studio
