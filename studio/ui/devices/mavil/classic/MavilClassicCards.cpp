/*
 * Builds the classic editor's oscillator cards and supplies the engine names, symbols and FM
 * ratios they show. A card puts its oscillator's prefix before each parameter key and writes
 * changes to the shared StockControl. It does not update its own state when clicked: the control's
 * refreshed signal runs reread, which compares the stored values with the card's last state and
 * changes labels, knobs and visibility where they differ. Because the constructor ends with
 * reread, the widgets that reread touches must exist before that call.
 */
#include "studio/ui/devices/mavil/classic/MavilClassicEditor.h"

#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/kit/EditorCaption.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace mavilcards {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Holds plain pointers so the table can be constant; the labels are translated when a knob is
// made.
struct EngineLabels {
    const char* first;
    const char* second;
};

// The two knob labels of each engine, in the engine parameter's step order.
constexpr std::array<EngineLabels, 7> engineLabels{{{"Shape", "Warp"},
                                                     {"Brightness", "Balance"},
                                                     {"Ratio", "Index"},
                                                     {"Brightness", "Sustain"},
                                                     {"Material", "Ring"},
                                                     {"Colour", "\u2014"},
                                                     {"Body", "Pressure"}}};

// Rounds to the nearest engine and holds it within 0 to 6: 2.6 gives 3, 9 gives 6, -1 gives 0. The
// finite check comes first because clamp lets NaN through and converting that to int is undefined.
// The result is used as an index without further checks.
int clampedEngine(double value) {
    if (!std::isfinite(value)) return 0;
    return int(std::clamp(std::round(value), 0.0, 6.0));
}

// reread asks for help with engines 3 to 6, so the default branch answers for 5.
QString helpFor(int engine) {
    switch (engine) {
    case 3: return MavilOscillatorCard::tr("A plucked string: the pluck's brightness, how long it rings.");
    case 4:
        return MavilOscillatorCard::tr("Struck bars and bells: marimba \u2192 vibes \u2192 glockenspiel \u2192 bell "
                                       "\u2192 glass. Harder hits are brighter.");
    case 6:
        return MavilOscillatorCard::tr(
            "A bowed string: the body from violin to double bass, the bow's pressure from light to heavy.");
    default: return MavilOscillatorCard::tr("Noise, dark to bright.");
    }
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace mavilcards

const std::vector<QString>& MavilEditor::engines() {
    // The position in the list is the value written to the engine parameter, so the order is
    // fixed. The names are translated once, at the first call, and keep that language afterwards.
    static const std::vector<QString> names{tr("Analog"), tr("Spectral"), tr("FM"),   tr("Pluck"),
                                            tr("Modal"),  tr("Noise"),    tr("Bowed")};
    return names;
}

const std::vector<QString>& MavilEditor::engineSymbols() {
    // Runs parallel to engines(): the symbol at a position belongs to the name at the same
    // position.
    static const std::vector<QString> symbols{QStringLiteral("waveform"),       QStringLiteral("chart.bar.fill"),
                                              QStringLiteral("dot.radiowaves.left.and.right"),
                                              QStringLiteral("guitars"),        QStringLiteral("bell"),
                                              QStringLiteral("aqi.medium"),     QStringLiteral("wave.3.right")};
    return symbols;
}

double MavilEditor::fmRatio(double shape) {
    // Splits the knob's 0 to 100 into 15 steps. The factor stays just under 15 so that 100 gives
    // 14, the last index, and not 15; a shape of 50 gives 7.4995 and so index 7. A value that is
    // not finite takes the first ratio.
    const double position = std::isfinite(shape) ? std::floor(shape / 100 * 14.999) : 0.0;
    return fmRatios[std::size_t(std::clamp(position, 0.0, 14.0))];
}

QString MavilEditor::fmRatioText(double shape) {
    // The one number of the editor written in the user's own locale.
    return QStringLiteral("\u00D7 ") + QLocale().toString(fmRatio(shape), 'g', QLocale::FloatingPointShortest);
}

MavilOscillatorCard* MavilEditor::oscillator(StockControl& control, int index) {
    return new MavilOscillatorCard(control, index);
}

// ---------------------------------------------------------------- power button

MavilPowerButton::MavilPowerButton(QString letter, QWidget* parent) : QAbstractButton(parent), letter_(std::move(letter)) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("Oscillator %1").arg(letter_));
    // The attached explanation is kept, because its text has to follow the state in setOn.
    explained_ = Explained::attach(this, explained(hoverText()));
}

// Names what a click would do, not the present state: a lit button offers to turn the oscillator
// off.
const QString& MavilPowerButton::hoverText() const {
    static const QString off = tr("Turn oscillator off"), on = tr("Turn oscillator on");
    return on_ ? off : on;
}

void MavilPowerButton::setOn(bool on) {
    // Both states are compared because a click flips the checked state of a checkable button by
    // itself. If the parameter then stays as it was, on_ still matches but isChecked does not, and
    // this call puts it back.
    if (on == on_ && isChecked() == on) return;
    on_ = on;
    setChecked(on);
    explained_->setEntry(explained(hoverText()));
    update();
}

QSize MavilPowerButton::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(24), m.pixels(24)};
}

void MavilPowerButton::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const auto m = EditorMetrics::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle takes the shorter side and is centred, so a stretched button stays round.
    const double side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? colors.accent : colors.well);
    painter.drawEllipse(circle);
    painter.setFont(m.font(12, QFont::Black));
    painter.setPen(on_ ? colors.onAccent : colors.muted);
    painter.drawText(circle, Qt::AlignCenter, letter_);
}

// ---------------------------------------------------------------- oscillator card

MavilOscillatorCard::MavilOscillatorCard(StockControl& control, int index, QWidget* parent)
    : QWidget(parent), control_(control), index_(std::clamp(index, 0, 2)) {
    using namespace mavilcards;
    // Index 1 gives the letter B for display and the prefix "b.", so its level knob edits
    // "b.level".
    const QString letter(QChar(u'A' + index_));
    prefix_ = std::string(1, char('a' + index_)) + ".";
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* stack = new QVBoxLayout(this);
    stack_ = stack;
    stack->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    power_ = new MavilPowerButton(letter);
    // Sends the opposite of the card's last known state, not the button's checked state, which the
    // click has already flipped.
    connect(power_, &QAbstractButton::clicked, this, [this] { control_.set({{prefix_ + "on", on_ ? 0.0 : 1.0}}); });
    top->addWidget(power_);
    engineMenu_ = new MavilMenuButton(MavilEditor::engines(), MavilEditor::engineSymbols(), 12, QFont::DemiBold,
                                      std::nullopt, [this](int engine) {
                                          control_.set({{prefix_ + "engine", double(engine)}});
                                      });
    top->addWidget(engineMenu_);
    ratio_ = new MavilClassicText(QString(), 11, QFont::Normal, true, MavilClassicText::Colour::silver);
    ratio_->setVisible(false);
    top->addWidget(ratio_);
    top->addStretch(1);
    top->addSpacing(4);
    top->addWidget(new StockSegments(control_, prefix_ + "octave",
                                     {QStringLiteral("-3"), QStringLiteral("-2"), QStringLiteral("-1"),
                                      QStringLiteral("0"), QStringLiteral("+1"), QStringLiteral("+2"),
                                      QStringLiteral("+3")}));
    stack->addLayout(top);

    auto knob = [&](const std::string& key, std::optional<QString> title) {
        return new StockKnob(control_, prefix_ + key, std::move(title), 34);
    };
    // The engine is read before the knobs are made so that they start under that engine's labels.
    const int engine = clampedEngine(control_.value(prefix_ + "engine"));
    auto* firstRow = new QWidget;
    first_ = new StockCellsLayout(firstRow);
    shape_ = knob("shape", tr(engineLabels[std::size_t(engine)].first));
    warp_ = knob("warp", tr(engineLabels[std::size_t(engine)].second));
    // The cell keeps its place while the engine has no second knob.
    QSizePolicy keep = warp_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    warp_->setSizePolicy(keep);
    first_->addWidget(shape_);
    first_->addWidget(warp_);
    first_->addWidget(knob("level", std::nullopt));
    first_->addWidget(knob("semi", tr("Semi")));
    first_->addWidget(knob("fine", std::nullopt));
    stack->addWidget(firstRow);

    auto* secondRow = new QWidget;
    auto* overlay = new QGridLayout(secondRow);
    overlay->setContentsMargins(0, 0, 0, 0);
    auto* secondCells = new QWidget;
    secondLayout_ = new StockCellsLayout(secondCells);
    second_ = {knob("unison", tr("Choir")), knob("detune", std::nullopt), knob("spread", std::nullopt),
               knob("pan", std::nullopt)};
    for (StockKnob* k : second_) {
        QSizePolicy policy = k->sizePolicy();
        // reread hides the first three of these knobs for some engines. Keeping their room holds
        // pan in the fourth place and leaves space for the help text.
        policy.setRetainSizeWhenHidden(true);
        k->setSizePolicy(policy);
        secondLayout_->addWidget(k);
    }
    // The knobs and the help share one grid cell and so lie on top of each other.
    overlay->addWidget(secondCells, 0, 0);
    // The help paragraph over the card's second row: 10 points, `dim`, 236 wide, wrapping.
    auto* help = new EditorCaption(10, &ThemeColors::dim, Qt::AlignLeft | Qt::AlignVCenter, 236);
    help->setWordWrap(true);
    // The help lies above the row, so without this it could take the mouse from the knobs under
    // it.
    help->setAttribute(Qt::WA_TransparentForMouseEvents);
    help_ = help;
    help_->setVisible(false);
    overlay->addWidget(help_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    stack->addWidget(secondRow);
    stack->addStretch(1);

    fade_ = new QGraphicsOpacityEffect(this);
    // The opacity itself stays fixed. reread enables the effect for a card that is off and
    // disables it for one that is on, which is then drawn at full strength.
    fade_->setOpacity(0.55);
    setGraphicsEffect(fade_);
    connect(&control_, &StockControl::refreshed, this, &MavilOscillatorCard::reread);
    rescale();
    // Runs last because it uses the buttons, knobs, help and fade built above.
    reread();
}

void MavilOscillatorCard::rescale() {
    const auto m = EditorMetrics::of(this);
    stack_->setContentsMargins(m.pixels(10), m.pixels(10), m.pixels(10), m.pixels(10));
    stack_->setSpacing(m.pixels(8));
}

bool MavilOscillatorCard::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) rescale();
    return QWidget::event(event);
}

// Puts a newly titled knob in the place of another and returns the one now in the row. The caller
// must store the result, as the knob passed in may be on its way to deletion. If the title already
// fits, nothing is rebuilt.
StockKnob* MavilOscillatorCard::replaced(StockKnob* knob, StockCellsLayout* row, const std::string& key,
                                         const QString& title) {
    if (knob->title() == title) return knob;
    // A knob held by a gesture keeps its label until the gesture ends.
    if (knob->knob() != nullptr && knob->knob()->dragging()) return knob;
    auto* fresh = new StockKnob(control_, key, title, 34);
    // The policy carries the rule that a hidden knob keeps its room, which the new one would
    // otherwise lack.
    fresh->setSizePolicy(knob->sizePolicy());
    // The cells layout keeps no places of its own: the row is filled again in its order.
    std::vector<QWidget*> cells;
    // takeAt hands over the layout item, which is deleted here; the widget inside survives. For
    // shape, warp, level with warp replaced, the list becomes shape, fresh, level and is added
    // back in that order.
    while (QLayoutItem* item = row->takeAt(0)) {
        cells.push_back(item->widget() == knob ? fresh : item->widget());
        delete item;
    }
    for (QWidget* cell : cells) row->addWidget(cell);
    // isHidden is used because a knob in a card not yet on screen is not visible, though nobody
    // has hidden it.
    fresh->setVisible(!knob->isHidden());
    knob->hide();
    // Deletion waits for the event loop, so code of the old knob that is still on the call stack
    // can finish.
    knob->deleteLater();
    return fresh;
}

void MavilOscillatorCard::reread() {
    using namespace mavilcards;
    // Rounded before the comparison, so 0.4 counts as off and 0.6 as on.
    const bool on = std::round(control_.value(prefix_ + "on")) != 0;
    const int engine = clampedEngine(control_.value(prefix_ + "engine"));
    // The definition is looked up only if the control has the key; otherwise the hint is empty.
    const QString hint = mavilcards::fromUtf8(
        control_.has(prefix_ + "engine") ? control_.definition(prefix_ + "engine")->description : std::string());
    engineMenu_->present(engine, tr("Engine, oscillator %1").arg(QChar(u'A' + index_)), hint);
    if (on != on_) {
        on_ = on;
        fade_->setEnabled(!on_);
        power_->setOn(on_);
        update();
    }
    // Repeated even when on_ has not changed, to restore a button whose checked state a click
    // flipped without the value following.
    power_->setOn(on_);
    // Stands before the early return because the ratio follows the shape knob while the engine
    // stays the same.
    if (engine == 2) ratio_->setText(MavilEditor::fmRatioText(control_.value(prefix_ + "shape")));
    if (engine == engine_) return;
    engine_ = engine;
    const EngineLabels labels = engineLabels[std::size_t(engine)];
    shape_ = replaced(shape_, first_, prefix_ + "shape", tr(labels.first));
    // Engine 5 has no second knob, so the hidden one keeps its old label until another engine
    // needs it.
    if (engine != 5) warp_ = replaced(warp_, first_, prefix_ + "warp", tr(labels.second));
    // Must follow the replacement, since the new knob copies the old one's hidden state. Going
    // from engine 5 to 6, it starts hidden and is shown here.
    if (warp_->isHidden() != (engine == 5)) warp_->setVisible(engine != 5);
    ratio_->setVisible(engine == 2);
    // Engines 0 to 2 show the unison, detune and spread knobs; the others show the help in their
    // place. The loop stops at three because pan applies to every engine.
    const bool choir = engine <= 2;
    for (std::size_t i = 0; i < 3; ++i)
        if (second_[i]->isHidden() == choir && control_.has(second_[i]->key())) second_[i]->setVisible(choir);
    help_->setText(choir ? QString() : helpFor(engine));
    help_->setVisible(!choir);
}

void MavilOscillatorCard::paintEvent(QPaintEvent*) {
    using namespace mavilcards;
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(r, 7, 7);
    painter.fillPath(card, colors.surface);
    const QColor border =
        on_ ? withAlpha(colors.accent, 0.55) : withAlpha(colors.hairlineBase, colors.isDark ? 0.07 : 0.09);
    painter.strokePath(card, QPen(border, 1));
}

} // namespace quorl::studio
