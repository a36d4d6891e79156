/*
 * Edits the selected zone of a sampler patch with three rows of knobs and small pop-up menus, and
 * shows a hint in their place while there is no zone. State comes in through present(), which
 * passes the zone's values on to the knobs, disc buttons and captions. Menu choices go the other
 * way: each hands the host's applyEdit a label and a function that changes the patch it is given.
 * The menus are built anew at each click, so the key menu's titles and check marks match the patch
 * of that moment.
 */
#include "studio/ui/sampler/modules/ZoneModule.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/sampler/modules/SamplerTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace zonemodule {

// Looks the palette up at each call, so paintEvent() picks up the current one, while the label
// style sheets keep the colour they were built with.
const Palette& colors() { return ThemeStore::shared().palette(); }

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(9.5, QFont::Medium));
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("color: %1").arg(paletteColor(colors().muted).name()));
    return label;
}

// Takes the menu out of its unique_ptr because QMenu::popup() returns at once: the pointer would
// otherwise destroy the menu while it is still open. From here WA_DeleteOnClose frees it.
void popup(std::unique_ptr<QMenu> menu, QWidget* under) {
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(under->mapToGlobal(QPoint(0, under->height())));
}

} // namespace zonemodule

DiscButton::DiscButton(QWidget* parent) : QAbstractButton(parent) { setFixedSize(30, 28); }

void DiscButton::present(const QString& text, const QString& symbol, QColor color) {
    // Equal values return early, so presenting the same patch again causes no repaint.
    if (this->text() == text && symbol_ == symbol && color_ == color) return;
    setText(text);
    symbol_ = symbol;
    color_ = color;
    update();
}

void DiscButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColor(zonemodule::colors().well));
    // The disc takes the shorter side and is centred on the longer one: at 30 × 28 it is 28 across
    // and starts at x = 1.
    const double side = std::min(width(), height());
    painter.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    // A symbol wins over the text; the text is drawn when the symbol is empty.
    if (!symbol_.isEmpty()) {
        SymbolImages::draw(painter, QRectF(rect()).center(), symbol_, 11, color_);
        return;
    }
    painter.setFont(controlFont(11, QFont::DemiBold, true));
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

GroupMenu::GroupMenu(QString title, QString help, std::function<void(int)> set, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), set_(std::move(set)) {
    setFixedWidth(50);
    Explained::attach(this, explained(help));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    button_ = new DiscButton(this);
    button_->setAccessibleName(title_);
    connect(button_, &QAbstractButton::clicked, this, [this] { zonemodule::popup(buildMenu(), button_); });
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addWidget(zonemodule::caption(title_, this), 0, Qt::AlignHCenter);
}

// Zero means no group and shows a dimmed "Off"; a value such as 3 shows its digit in the tint.
void GroupMenu::present(int value, QColor tint) {
    button_->present(value == 0 ? QStringLiteral("Off") : QString::number(value), {},
                     value == 0 ? paletteColor(zonemodule::colors().dim) : tint);
}

std::unique_ptr<QMenu> GroupMenu::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    // The menu has no parent and can stay open after this widget is destroyed, so its items reach
    // the widget through a QPointer and test it first.
    QPointer<GroupMenu> self(this);
    for (int n = 0; n <= 8; ++n) {
        const QString title = n == 0 ? QStringLiteral("Off") : title_ + QLatin1Char(' ') + QString::number(n);
        ActionMenuItem(*menu, title, {}, {}, [self, n] {
            // An empty std::function would throw when called, hence the second test.
            if (self && self->set_) self->set_(n);
        });
    }
    return menu;
}

KeyMenu::KeyMenu(SamplerCardHost host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    setFixedWidth(50);
    Explained::attach(this, explained(QStringLiteral("Keys: by default a zone transposes across its key range. Fix "
                                                     "its pitch, keep it to one key, or put every zone on its own "
                                                     "key, drum-kit style.")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    button_ = new DiscButton(this);
    button_->setAccessibleName(QStringLiteral("Zone keys and pitch"));
    connect(button_, &QAbstractButton::clicked, this, [this] { zonemodule::popup(buildMenu(), button_); });
    column->addWidget(button_, 0, Qt::AlignHCenter);
    caption_ = zonemodule::caption(QStringLiteral("Keys"), this);
    column->addWidget(caption_, 0, Qt::AlignHCenter);
}

QString KeyMenu::caption() const { return caption_->text(); }

// Caption and symbol answer different questions. One key takes precedence over a fixed pitch in
// the caption, while the symbol depends on the pitch alone: a fixed zone from 60 to 60 reads "1
// Key" beside the pin.
void KeyMenu::present(const SamplerPatch&, const SamplerPatch::Zone& zone, QColor tint) {
    const bool oneKey = zone.low == zone.high;
    const QString text = oneKey ? QStringLiteral("1 Key") : zone.fixedPitch ? QStringLiteral("Fixed") : QStringLiteral("Keys");
    if (caption_->text() != text) caption_->setText(text);
    const QColor color = zone.fixedPitch || oneKey ? tint : paletteColor(zonemodule::colors().dim);
    const QString symbol = zone.fixedPitch ? QStringLiteral("pin.fill") : QStringLiteral("arrow.up.and.down");
    button_->present({}, symbol, color);
}

std::unique_ptr<QMenu> KeyMenu::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    const SamplerPatch patch = host_.shown ? host_.shown() : SamplerPatch{};
    // Must come before the clamp below, whose upper bound would be -1 for an empty list, and
    // std::clamp needs its bounds in order.
    if (patch.zones.empty()) return menu;
    // A stale index lands on the nearest zone: 5 with three zones becomes 2.
    const int index = std::clamp(host_.zoneIndex ? host_.zoneIndex() : 0, 0, int(patch.zones.size()) - 1);
    const auto& zone = patch.zones[std::size_t(index)];
    // The items capture a copy of the host instead of this widget, so they never touch a KeyMenu
    // that is already gone.
    const SamplerCardHost host = host_;
    // Ties an edit to the zone's index rather than to the local patch, which ends with this
    // method. The index is tested again when the item is chosen, since the patch handed to the
    // edit may have fewer zones by then; in that case nothing is changed.
    const auto editZone = [host, index](const QString& label, std::function<void(SamplerPatch::Zone&)> edit) {
        host.applyEdit(label, [index, edit](SamplerPatch& p) {
            if (index < int(p.zones.size())) edit(p.zones[std::size_t(index)]);
        });
    };
    MenuTitleLine(*menu, QStringLiteral("Pitch"));
    for (const bool fixed : {false, true}) {
        QAction* a = ActionMenuItem(*menu,
                                    fixed ? QStringLiteral("Same pitch on every key")
                                          : QStringLiteral("Transposes across its keys"),
                                    {}, {}, [editZone, fixed] {
                                        editZone(fixed ? QStringLiteral("Fixed Pitch") : QStringLiteral("Transpose"),
                                                 [fixed](SamplerPatch::Zone& z) { z.fixedPitch = fixed; });
                                    });
        a->setCheckable(true);
        // The two items compare the same flag with false and true, so exactly one is checked.
        a->setChecked(zone.fixedPitch == fixed);
    }
    menu->addSeparator();
    const bool oneKey = zone.low == zone.high;
    const QString note = QString::fromStdString(SamplerFormat::note(zone.root));
    QAction* only = ActionMenuItem(
        *menu, oneKey ? QStringLiteral("Only ") + note + QStringLiteral(" (it already is)")
                      : QStringLiteral("Only Its Root Key (") + note + QStringLiteral(")"),
        {}, {}, [editZone] {
            // Collapses the range onto the root: a zone from 48 to 72 with root 60 becomes 60 to
            // 60.
            editZone(QStringLiteral("Zone Keys"), [](SamplerPatch::Zone& z) { z.low = z.high = z.root; });
        });
    // Stays disabled for a zone that already covers one key and for one with slices.
    only->setEnabled(!oneKey && zone.slices.empty());
    // Works on the whole patch, so it goes to the host directly and not through editZone. The 36
    // in the title and the 36 in the call have to stay equal, or the menu would announce the wrong
    // first key.
    QAction* every = ActionMenuItem(
        *menu, QStringLiteral("Every Zone on Its Own Key (from ") + QString::fromStdString(SamplerFormat::note(36)) +
                   QStringLiteral(")"),
        {}, {}, [host] { host.applyEdit(QStringLiteral("Map Zones to Keys"), [](SamplerPatch& p) { p.mapZonesToKeys(36); }); });
    // One zone without slices is enough to enable the item.
    every->setEnabled(std::any_of(patch.zones.begin(), patch.zones.end(), [](const auto& z) { return z.slices.empty(); }));
    return menu;
}

// Builds the widgets first and fills them last. The host has been moved into the base class, so
// the body reads host_ and not the parameter.
ZoneModule::ZoneModule(SamplerCardHost host, QWidget* parent) : SamplerCardContent(std::move(host), parent) {
    using SamplerTexts::integer;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    empty_ = new QLabel(QStringLiteral("Add a zone to shape it here."), this);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(96);
    empty_->setFont(controlFont(11));
    empty_->setStyleSheet(QStringLiteral("color: %1").arg(paletteColor(zonemodule::colors().dim).name()));
    column->addWidget(empty_);
    rows_ = new QWidget(this);
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    column->addWidget(rows_);
    // Opens a row with a stretch in front; the caller adds a second one after the last control,
    // which keeps the controls centred.
    const auto row = [&] {
        auto* r = new QHBoxLayout;
        r->setSpacing(0);
        r->addStretch(1);
        rows->addLayout(r);
        return r;
    };
    // Turns a reader of one zone field into the patch-and-index function a knob needs. With no
    // zone to read it yields 0.
    const auto field = [](auto read) {
        return [read](const SamplerPatch& patch, int index) {
            const Zone* z = zoneAt(patch, index);
            return z ? double(read(*z)) : 0.0;
        };
    };
    using Taper = KnobTaper;
    auto* one = row();
    // The knob runs on doubles while the root is a whole key, so both the display and the setter
    // round: 59.6 becomes 60.
    addKnob(*one, {"Root", {0, 127}, 60, Taper::linear, false,
                   [](double v) { return SamplerFormat::note(int(std::round(v))); }, "Root Key",
                   field([](const Zone& z) { return z.root; }),
                   zoneSet([](Zone& z, double v) { z.root = int(std::round(v)); })});
    addKnob(*one, {"Tune", {-24, 24}, 0, Taper::linear, true, [](double v) { return SamplerFormat::semitones(v); },
                   "Tune", field([](const Zone& z) { return z.tune; }),
                   zoneSet([](Zone& z, double v) { z.tune = SamplerTexts::hundredths(v); })});
    addKnob(*one, {"Level", {-36, 12}, 0, Taper::linear, true, [](double v) { return SamplerTexts::decibels(v); },
                   "Zone Level", field([](const Zone& z) { return z.gain; }),
                   zoneSet([](Zone& z, double v) { z.gain = SamplerTexts::tenths(v); })});
    one->addStretch(1);
    auto* two = row();
    addKnob(*two, {"Pan", {-1, 1}, 0, Taper::linear, true, [](double v) { return SamplerTexts::pan(v); }, "Zone Pan",
                   field([](const Zone& z) { return z.pan; }),
                   zoneSet([](Zone& z, double v) { z.pan = SamplerTexts::hundredths(v); })});
    // The two velocity knobs cannot cross. Each stops at the other's value: with a high end of 80,
    // turning the low end to 100 stores 80. They share one edit label.
    addKnob(*two, {"Vel Lo", {1, 127}, 1, Taper::linear, false, [](double v) { return integer(v); }, "Velocity Range",
                   field([](const Zone& z) { return z.velocityLow; }),
                   zoneSet([](Zone& z, double v) { z.velocityLow = std::min(int(std::round(v)), z.velocityHigh); })});
    addKnob(*two, {"Vel Hi", {1, 127}, 127, Taper::linear, false, [](double v) { return integer(v); }, "Velocity Range",
                   field([](const Zone& z) { return z.velocityHigh; }),
                   zoneSet([](Zone& z, double v) { z.velocityHigh = std::max(int(std::round(v)), z.velocityLow); })});
    two->addStretch(1);
    auto* three = row();
    // The zone stores the crossfade in frames and the knob shows seconds, taken at 48000 frames
    // each: 4800 frames read as 0.1 s, and the knob's end of 0.25 s matches 12000 frames.
    Knob* fade = addKnob(*three, {"X-fade", {0, 0.25}, 0, Taper::quadratic, false,
                                  [](double v) { return SamplerFormat::seconds(v); }, "Loop Crossfade",
                                  field([](const Zone& z) { return double(z.crossfade) / 48000.0; }),
                                  zoneSet([](Zone& z, double v) { z.crossfade = SamplerTexts::crossfadeFrames(v); })});
    samplercards::setInapplicable(*fade, false);
    const SamplerCardHost& h = host_;
    // Makes the setter for both group menus; the member pointer picks the field to write.
    // Capturing h by value copies the host itself although h is a reference. The zone index is
    // read when a number is chosen, not when the card is built, and is clamped against the patch
    // being edited.
    const auto groupSet = [h](const QString& label, int Zone::*field) {
        return [h, label, field](int n) {
            const int index = h.zoneIndex ? h.zoneIndex() : 0;
            h.applyEdit(label, [index, field, n](SamplerPatch& p) {
                if (p.zones.empty()) return;
                p.zones[std::size_t(std::clamp(index, 0, int(p.zones.size()) - 1))].*field = n;
            });
        };
    };
    group_ = new GroupMenu(QStringLiteral("Group"),
                           QStringLiteral("Round-robin group: zones sharing a group take turns (or pick at random)"),
                           groupSet(QStringLiteral("Round-Robin Group"), &Zone::group), rows_);
    choke_ = new GroupMenu(
        QStringLiteral("Choke"),
        QStringLiteral("Choke group: a note here silences other notes in the same group (open and closed hats)"),
        groupSet(QStringLiteral("Choke Group"), &Zone::choke), rows_);
    keys_ = new KeyMenu(host_, rows_);
    samplercards::setInapplicable(*keys_, false);
    three->addWidget(group_);
    three->addWidget(choke_);
    three->addWidget(keys_);
    three->addStretch(1);
    // Has to come last, because present() dereferences the labels, menus and the X-fade knob
    // created above.
    present(shown(), host_.zoneIndex ? host_.zoneIndex() : 0);
}

// Asks isHidden() and not isVisible(), which would also be false while the card's window is not on
// screen.
bool ZoneModule::showsEmpty() const { return !empty_->isHidden(); }

// Shows either the hint or the rows, never both. Without a zone it returns before the controls are
// touched, so they keep their last values while hidden.
void ZoneModule::present(const SamplerPatch& patch, int zoneIndex) {
    const Zone* zone = zoneAt(patch, zoneIndex);
    empty_->setVisible(zone == nullptr);
    rows_->setVisible(zone != nullptr);
    if (!zone) return;
    presentKnobs(patch, zoneIndex);
    const bool sliced = !zone->slices.empty();
    // A crossfade applies to a forward loop without slices. The knob is found by its caption, so
    // this string has to match the one given in the constructor.
    samplercards::setInapplicable(*knob(QStringLiteral("X-fade")), zone->loop != SamplerPatch::LoopMode::fwd || sliced);
    group_->present(zone->group, host_.color);
    choke_->present(zone->choke, host_.color);
    keys_->present(patch, *zone, host_.color);
    samplercards::setInapplicable(*keys_, sliced);
}

} // namespace quorl::studio
