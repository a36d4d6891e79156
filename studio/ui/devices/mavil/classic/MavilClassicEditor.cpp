/*
 * Assembles the classic editor from a header, the scope with the seed section, three oscillator
 * cards and four tabbed pages, and implements the small text, menu and tab widgets used around
 * them. Parameter widgets work through one StockControl, while the chosen tab lives in the
 * preferences, so open classic editors share it. The layouts that need padding are gathered with
 * unscaled margins, and rescale applies these at the end of construction and after each metrics
 * change. Tab buttons and pages must exist before showTab, which touches all of them.
 */
#include "studio/ui/devices/mavil/classic/MavilClassicEditor.h"

#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/mavil/classic/MavilClassicParts.h"
#include "studio/ui/devices/notefx/LivePictureEditor.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace mavilclassic {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace mavilclassic

// ---------------------------------------------------------------- text

MavilClassicText::MavilClassicText(QString text, double points, QFont::Weight weight, bool monospaced, Colour colour,
                                   std::optional<double> width, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), points_(points), weight_(weight), monospaced_(monospaced),
      colour_(colour), width_(width), alignment_(alignment) {
    // The size comes from sizeHint alone, so a text change must announce itself through
    // updateGeometry unless a width was given.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

// Built from the current metrics at each call and never stored, so a change of scale needs just a
// new layout and a repaint.
QFont MavilClassicText::font() const { return EditorMetrics::of(this).font(points_, weight_, monospaced_); }

void MavilClassicText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    // With a given width the hint does not depend on the text, so the surrounding layout is spared
    // the work.
    if (!width_) updateGeometry();
    update();
}

QSize MavilClassicText::sizeHint() const {
    const QFontMetricsF metrics(font());
    const auto m = EditorMetrics::of(this);
    // Rounded up, because a width cut to whole pixels could clip the last character.
    const int w = width_ ? m.pixels(*width_) : int(std::ceil(metrics.horizontalAdvance(text_)));
    return {w, int(std::ceil(metrics.height()))};
}

bool MavilClassicText::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) {
        // The hint depends on the scale even when the width is given, so the layout is told in
        // both cases.
        updateGeometry();
        update();
        return true;
    }
    return QWidget::event(event);
}

void MavilClassicText::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(colour_ == Colour::silver ? colors.silver : colors.dim);
    painter.drawText(rect(), int(alignment_ | Qt::AlignVCenter), text_);
}

// ---------------------------------------------------------------- menu button

MavilMenuButton::MavilMenuButton(std::vector<QString> names, std::vector<QString> symbols, double points,
                                 QFont::Weight weight, std::optional<double> width, std::function<void(int)> choose,
                                 QWidget* parent)
    : QAbstractButton(parent), names_(std::move(names)), symbols_(std::move(symbols)), points_(points),
      weight_(weight), width_(width), choose_(std::move(choose)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    // Opens on the press, not on the finished click, as menus usually do.
    connect(this, &QAbstractButton::pressed, this, [this] { openMenu(); });
    explained_ = Explained::attach(this, explained(QString()));
}

QFont MavilMenuButton::font() const { return EditorMetrics::of(this).font(points_, weight_); }

// An index outside the names gives an empty string, so the button can be measured and painted
// before a valid choice is presented.
QString MavilMenuButton::selectedName() const {
    if (selected_ < 0 || selected_ >= int(names_.size())) return {};
    return names_[std::size_t(selected_)];
}

// Shows a state that the owner has read and never calls choose_, so a refresh cannot write back to
// the parameter. Calls with nothing new return early, which makes it cheap to call at every
// refresh.
void MavilMenuButton::present(int index, const QString& label, const QString& hint) {
    if (index == selected_ && label == label_ && hint == hint_) return;
    // Worked out before selected_ is overwritten. With a fixed width a new name leaves the size
    // alone.
    const bool resized = index != selected_ && !width_;
    selected_ = index;
    label_ = label;
    hint_ = hint;
    std::vector<MenuAccessibilityItem> items;
    items.reserve(names_.size());
    for (int i = 0; i < int(names_.size()); ++i) {
        // The actions are handed to the accessibility support and may be called later, so each one
        // checks that the button still exists.
        QPointer<MavilMenuButton> self(this);
        items.push_back({names_[std::size_t(i)], [self, i] {
                             if (self != nullptr) self->choose(i);
                         }});
    }
    // The current name is passed as the value, so selected_ must already hold the new index here.
    menuAccessibility(*this, label_, selectedName(), hint_, std::move(items));
    if (explained_->entry().text != hint_) explained_->setEntry(explained(hint_));
    if (resized) updateGeometry();
    update();
}

// Both the popup and the accessible actions end here. The selection is not changed: the callback
// informs the owner, and the button shows the new name when the owner calls present.
void MavilMenuButton::choose(int index) {
    if (index < 0 || index >= int(names_.size()) || !choose_) return;
    choose_(index);
}

void MavilMenuButton::openMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < int(names_.size()); ++i) {
        QString title = names_[std::size_t(i)];
        // Qt reads a single & in an action's text as a shortcut mark, so it is doubled to be
        // shown. replace changes the string in place, hence the copy of the name.
        QAction* action = menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(i == selected_);
        // The list of symbols may be shorter than the names, and a symbol without an image leaves
        // the entry with its text alone.
        if (i < int(symbols_.size()) && SymbolImages::exists(symbols_[std::size_t(i)]))
            action->setIcon(QIcon(SymbolImages::image(symbols_[std::size_t(i)], points_, themeColorsFor(*this).silver,
                                                      devicePixelRatioF())));
        QPointer<MavilMenuButton> self(this);
        connect(action, &QAction::triggered, this, [self, i] {
            if (self != nullptr) self->choose(i);
        });
    }
    // The popup takes over the mouse, so the button may not see its release and would stay
    // pressed.
    setDown(false);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

QSize MavilMenuButton::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    const QFontMetricsF metrics(font());
    // Room is kept by index, whether or not the image exists; paintEvent shifts the text by the
    // same rule.
    const bool symbol = selected_ >= 0 && selected_ < int(symbols_.size());
    const double symbolWidth = symbol ? SymbolImages::side(points_) + 5 : 0;
    // The font is already scaled, so its width is divided by the scale before pixels scales the
    // whole sum. At scale 2 a name measuring 80 counts as 40, and without a symbol the sum is 40 +
    // 14 = 54 before scaling.
    const double text = metrics.horizontalAdvance(selectedName()) / m.scale;
    const int w = width_ ? m.pixels(*width_) : m.pixels(symbolWidth + text + 14);
    return {w, std::max(m.pixels(20), int(std::ceil(metrics.height())))};
}

void MavilMenuButton::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const auto m = EditorMetrics::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double x = 0;
    if (selected_ >= 0 && selected_ < int(symbols_.size())) {
        const QString& symbol = symbols_[std::size_t(selected_)];
        const double side = m(SymbolImages::side(points_));
        if (SymbolImages::exists(symbol))
            SymbolImages::draw(painter, QPointF(side / 2, height() / 2.0), symbol, m(points_), colors.silver);
        x = side + m(5);
    }
    painter.setFont(font());
    painter.setPen(colors.silver);
    const double chevron = m(8);
    // The chevron and its gap take 10 of the 14 that sizeHint adds, which leaves 4 spare so a name
    // at its natural width is not shortened. The lower bound of zero covers a button narrower than
    // its symbol and chevron.
    const QRectF textRect(x, 0, std::max(0.0, width() - x - chevron - m(2)), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font()).elidedText(selectedName(), Qt::ElideRight, textRect.width()));
    // A small chevron says the label opens a menu.
    const double cx = width() - chevron / 2 - m(1), cy = height() / 2.0;
    // Three points make an open V that points down, drawn around the middle of the height.
    QPainterPath arrow;
    arrow.moveTo(cx - m(2.5), cy - m(1.2));
    arrow.lineTo(cx, cy + m(1.5));
    arrow.lineTo(cx + m(2.5), cy - m(1.2));
    painter.setPen(QPen(colors.dim, m(1.2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arrow);
}

// ---------------------------------------------------------------- tab button

MavilTabButton::MavilTabButton(QString title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

// The colours follow chosen_, which changes here and nowhere in the button's own mouse handling,
// so a click shows once the editor answers it.
void MavilTabButton::setChosen(bool chosen) {
    if (chosen == chosen_) return;
    chosen_ = chosen;
    setChecked(chosen);
    update();
}

QSize MavilTabButton::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    const QFontMetricsF metrics(m.font(11.5, QFont::DemiBold));
    // The 28 leaves 14 on each side of the title, a little more than the 13 of the rounded ends at
    // the height of 26.
    return {int(std::ceil(metrics.horizontalAdvance(text()) + m(28))), m.pixels(26)};
}

void MavilTabButton::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const auto m = EditorMetrics::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A radius of half the height turns the rectangle's short sides into half circles.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, chosen_ ? colors.accent : colors.well);
    painter.setFont(m.font(11.5, QFont::DemiBold));
    painter.setPen(chosen_ ? colors.onAccent : colors.muted);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------- the editor

const std::array<QString, 4>& MavilEditor::tabTitles() {
    // Shown as they stand in every language.
    static const std::array<QString, 4> titles{QStringLiteral("Shade"), QStringLiteral("Bloom"),
                                               QStringLiteral("Pulse \u00B7 Matrix"),
                                               QStringLiteral("Arp \u00B7 Effects")};
    return titles;
}

MavilEditor::MavilEditor(Session& session, std::string processorID, QWidget* parent)
    : StockEditorBase(deviceName("stock:instrument:mavil-classic"), session, std::move(processorID), parent) {
    Preferences& preferences = session.preferences();
    // The defaults are registered before readTab asks for the stored tab.
    preferences.registerSynthEditorDefaults();
    readTab();
    StockControl& c = control();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new StockHeader(QStringLiteral("Mavil"), session, this->processorID(), true, tr("Classic"), header(c));
    outer->addWidget(header_);

    auto* fitHolder = new QWidget;
    scope_ = new MavilClassicScopeView(session, this->processorID());
    seed_ = seed(c);
    fit_ = new FitLayout(scope_, seed_, fitHolder);
    outer->addWidget(fitHolder);
    // The margins are recorded here and take effect in rescale, which runs once everything is
    // built.
    padded_.push_back({fit_, QMargins(12, 12, 12, 0)});

    auto* oscillators = new QWidget;
    auto* oscillatorRow = new StockRowLayout(10, oscillators);
    for (int i = 0; i < 3; ++i) {
        // The index decides the oscillator's letter and key prefix, so the cards run A, B, C from
        // left to right.
        cards_[std::size_t(i)] = oscillator(c, i);
        oscillatorRow->addWidget(cards_[std::size_t(i)]);
    }
    oscillatorRow->setContentsMargins(0, 0, 0, 0);
    // The row's own layout does not pad; a holder around it does.
    auto* oscillatorHolder = new QWidget;
    auto* oscillatorPadding = new QVBoxLayout(oscillatorHolder);
    oscillatorPadding->setSpacing(0);
    oscillatorPadding->addWidget(oscillators);
    outer->addWidget(oscillatorHolder);
    padded_.push_back({oscillatorPadding, QMargins(12, 12, 12, 12)});

    outer->addWidget(tabs());

    auto* pageHolder = new QWidget;
    auto* pageLayout = new QVBoxLayout(pageHolder);
    pageLayout->setSpacing(0);
    // Must stay in the order of tabTitles, since button, title and page are matched by index
    // alone.
    const std::array<std::vector<QWidget*>, 4> sections{shade(c), bloom(c), modulation(c), arpAndEffects(c)};
    for (std::size_t i = 0; i < 4; ++i) {
        pages_[i] = LivePictureEditor::row(sections[i]);
        pages_[i]->setObjectName(tabTitles()[i]);
        // All four pages stay in the layout and in existence; switching tabs changes their
        // visibility and rebuilds nothing.
        pageLayout->addWidget(pages_[i]);
    }
    // Takes up the spare height so that a short page stays at the top.
    pageLayout->addStretch(1);
    outer->addWidget(pageHolder, 1);
    padded_.push_back({pageLayout, QMargins(12, 12, 12, 12)});

    // Follows tabs() and the page loop, which fill the two arrays it walks through.
    showTab();
    rescale();
    // Every classic editor follows the stored tab, whichever editor chose it.
    connect(&preferences, &Preferences::changed, this, [this](const std::string& key) {
        if (key != "mavil.tab") return;
        readTab();
        showTab();
    });
}

MavilEditor::~MavilEditor() = default;

void MavilEditor::readTab() {
    // A stored value that does not read as a whole number counts as the default.
    tab_ = session().preferences().optionalInteger("mavil.tab").value_or(0);
}

// Stores the choice first and then reads it back, so the shown tab comes from the preference. If
// storing also triggers the changed signal, showTab runs twice, and the second pass repeats the
// same state.
void MavilEditor::chooseTab(int index) {
    session().preferences().set("mavil.tab", std::int64_t{index});
    // The preference tells only on a change; this editor shows the choice either way.
    readTab();
    showTab();
}

void MavilEditor::showTab() {
    const int shown = page();
    for (int i = 0; i < 4; ++i) {
        // The button is lit by the stored number and the page is picked by page(). A stored number
        // outside 0 to 3 therefore lights no button.
        tabButtons_[std::size_t(i)]->setChosen(tab_ == i);
        pages_[std::size_t(i)]->setVisible(i == shown);
    }
}

// Has side effects besides returning the bar: it fills tabButtons_ and adds the bar's layout to
// the padded ones, so it must run before showTab and rescale.
QWidget* MavilEditor::tabs() {
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        auto* button = new MavilTabButton(tabTitles()[std::size_t(i)]);
        connect(button, &QAbstractButton::clicked, this, [this, i] { chooseTab(i); });
        layout->addWidget(button);
        tabButtons_[std::size_t(i)] = button;
    }
    layout->addStretch(1);
    padded_.push_back({layout, QMargins(12, 0, 12, 0)});
    return bar;
}

// The widgets are returned without a parent and are handed straight to the header.
std::vector<QWidget*> MavilEditor::header(StockControl& control) {
    return {new StockSegments(control, "voice.mode", {tr("Poly"), tr("Mono"), tr("Legato")}),
            new StockToggle(control, "arp.on", tr("Arp"), QStringLiteral("arrow.up.and.down.text.horizontal")),
            new StockInlineKnob(control, "volume")};
}

StockSection* MavilEditor::seed(StockControl& control) {
    auto knob = [&](const char* key, std::optional<QString> title) {
        // The title may be empty, as for drift, and is moved on to the knob; 34 is the size the
        // oscillator cards use too.
        return new StockKnob(control, key, std::move(title), 34);
    };
    return new StockSection(
        tr("Seed"), LivePictureEditor::cells({knob("orbit", tr("Orbit")), knob("sub", tr("Root")),
                                              new StockChoice(control, "subshape", tr("Root Shape"),
                                                              {tr("Sine"), tr("Square")}),
                                              new StockChoice(control, "suboctave", tr("Root Octave"),
                                                              {QStringLiteral("-1"), QStringLiteral("-2")}),
                                              knob("noise", tr("Grain")), knob("noisecolor", tr("Colour")),
                                              knob("drift", std::nullopt)}));
}

// Lists 120 parameter keys: 38 written out, 36 for the oscillators, 12 for the envelopes, 10 for
// the two LFOs and 24 for the modulation slots.
std::vector<std::string> MavilEditor::keys() const {
    std::vector<std::string> out{"voice.mode", "arp.on", "volume", "orbit", "sub", "subshape", "suboctave",
                                 "noise", "noisecolor", "drift", "filter", "cutoff", "resonance", "heat", "vowel",
                                 "fenvamount", "keytrack", "fvelocity", "glow", "vibrato", "arp.mode", "arp.rate",
                                 "arp.octaves", "arp.latch", "arp.gate", "arp.swing", "voice.poly", "voice.glide",
                                 "voice.bend", "voice.velocity", "fx.ensemble", "fx.trails", "fx.trailsnote",
                                 "fx.trailsfeedback", "fx.halo", "fx.halosize", "fx.halodecay", "fx.span"};
    // These twelve names must match the keys that a card builds from its prefix: "b." and "detune"
    // give "b.detune".
    for (const char* prefix : {"a.", "b.", "c."})
        for (const char* key : {"on", "engine", "octave", "shape", "warp", "level", "semi", "fine", "unison", "detune",
                                "spread", "pan"})
            out.push_back(std::string(prefix) + key);
    for (const char* prefix : {"amp.", "fenv.", "menv."})
        for (const char* key : {"attack", "decay", "sustain", "release"}) out.push_back(std::string(prefix) + key);
    for (const char* prefix : {"lfo1.", "lfo2."})
        for (const char* key : {"shape", "sync", "rate", "delay", "mode"}) out.push_back(std::string(prefix) + key);
    // Slots count from 1 in the keys, so the list runs from "mod1.source" to "mod8.amount".
    for (int slot = 1; slot <= 8; ++slot)
        for (const char* key : {".source", ".dest", ".amount"}) out.push_back("mod" + std::to_string(slot) + key);
    return out;
}

// Starts from the recorded margins every time, never from the ones now set, so repeated scale
// changes do not add up rounding errors.
void MavilEditor::rescale() {
    const auto m = EditorMetrics::of(this);
    for (auto& [layout, margins] : padded_)
        layout->setContentsMargins(m.pixels(margins.left()), m.pixels(margins.top()), m.pixels(margins.right()),
                                   m.pixels(margins.bottom()));
}

bool MavilEditor::event(QEvent* event) {
    // The margins are renewed first, and the event then goes on to the base class as well.
    if (event->type() == EditorMetrics::changeEvent()) rescale();
    return StockEditorBase::event(event);
}

void MavilEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole area, so the gaps between sections and cards show the theme's ground.
    painter.fillRect(rect(), themeColorsFor(*this).graphite);
}

} // namespace quorl::studio
