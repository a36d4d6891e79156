/*
 * Builds the modulation, body, effects and voice pages, with the slot and caption widgets they
 * use. A page's constructor assembles columns of titled rows and passes them to add(), which
 * places them in the wrapping flow and records their order. Rows are bound to parameters by string
 * keys, so the pages hold no parameter values themselves. Modulation slots and filter columns also
 * watch one key each: a change runs follow(), which reads the control again and stores an opacity
 * on the widget. Sizes are written for zoom 1 and multiplied by the shared context's zoom when
 * hints, placement and painting need them.
 */
#include "studio/ui/devices/mavil/pages/MavilPages.h"

#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/MavilOpacity.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace quorl::studio {

namespace {

// Looked up in the "MavilPages" translation context; with no translation installed the text comes
// back unchanged.
QString pagesText(const char* text) { return QCoreApplication::translate("MavilPages", text); }
// Rounds to the nearest whole pixel, halves away from zero: 21 points at zoom 1.5 are 31.5 and
// become 32.
int pagesPx(double points) { return int(std::lround(points)); }

MavilRow* fieldRow(MavilContext& context, ParamWatch* watch, const char* title, const std::string& key, double width) {
    return new MavilRow(context, pagesText(title), new MavilField(context, watch, key, width));
}

MavilRow* choiceRow(MavilContext& context, ParamWatch* watch, const char* title, const std::string& key, double width) {
    return new MavilRow(context, pagesText(title), new MavilChoice(context, watch, key, width));
}

// `title` names the row and `label` is the toggle's own text, so a row can read "On" while its
// toggle says "Body on".
MavilRow* toggleRow(MavilContext& context, ParamWatch* watch, const char* title, const std::string& key,
                    const char* label) {
    return new MavilRow(context, pagesText(title), new MavilToggle(context, watch, key, pagesText(label)));
}

// `n` is the filter's number, 1 or 2, and becomes part of the key: 2 reads "f2.type". A null
// control counts as off.
bool filterOn(const StockControl* control, int n) {
    return control != nullptr && mavil::switchOn(control->value("f" + std::to_string(n) + ".type"));
}

// Slot measures at zoom 1; each use multiplies them by the current zoom before rounding.
constexpr double slotHeight = 21;
constexpr double slotSpacing = 4;
constexpr double slotNumber = 16;
// The gap between the two stacks, while slotRowSpacing below is the gap between slots within a
// stack.
constexpr double slotStackSpacing = 18;
constexpr double slotRowSpacing = 2;

// The two stacks of slots inside the "Routes" column.
class MavilSlotTable final : public QWidget {
public:
    // Copies the array of pointers, so all sixteen slots must exist before the table is made. The
    // slots arrive without a parent, and setParent hands their ownership to the table.
    MavilSlotTable(MavilContext& context, const std::array<MavilSlot*, 16>& all) : context_(context), slots_(all) {
        context_.attach(this);
        for (MavilSlot* slot : slots_) slot->setParent(this);
    }
    QSize sizeHint() const override {
        const double z = context_.zoom();
        // The first slot's size stands for all sixteen, which are built with the same control
        // widths.
        const QSize s = slots_[0]->sizeHint();
        // Eight slots have seven gaps between them: at zoom 1 the height is 8 × 21 + 7 × 2 = 182.
        return {pagesPx(2 * s.width() + slotStackSpacing * z), pagesPx(8 * s.height() + 7 * slotRowSpacing * z)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Places slots from their size hint and the zoom, not from the table's own size, and ignores
    // the event, which is why event() can pass null. Slots 1 to 8 fill the left stack from the
    // top, 9 to 16 the right.
    void resizeEvent(QResizeEvent*) override {
        const double z = context_.zoom();
        const QSize s = slots_[0]->sizeHint();
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const double x = i < 8 ? 0 : s.width() + slotStackSpacing * z;
            // Index 9 (slot 10) has i % 8 = 1, so at zoom 1 it sits 21 + 2 = 23 pixels down the
            // second stack.
            const double y = double(i % 8) * (s.height() + slotRowSpacing * z);
            slots_[i]->setGeometry(pagesPx(x), pagesPx(y), s.width(), s.height());
        }
    }
    // With no layout installed, Qt posts LayoutRequest here when a visible slot's hint changes.
    // Placing again at once matters because the table's own size may stay the same, and then no
    // resize event would move the slots.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) resizeEvent(nullptr);
        return QWidget::event(e);
    }

private:
    MavilContext& context_;
    std::array<MavilSlot*, 16> slots_;
};

} // namespace

// --- Column pages

MavilColumnsPage::MavilColumnsPage(MavilContext& context, QWidget* parent)
    : QWidget(parent), context_(context), flow_(new MavilFlow(12 * context.zoom(), this)) {
    // The flow starts with the current zoom's spacing; the connection below repeats the same 12
    // and 10 for later zooms, so both places must change together.
    flow_->setVerticalPadding(10 * context.zoom());
    // The flow is the page's child and is destroyed before the page's connections are dropped, so
    // the handler checks that it still exists.
    QPointer<MavilFlow> guarded(flow_);
    connect(&context_, &MavilContext::zoomChanged, this, [guarded](double zoom) {
        if (!guarded) return;
        guarded->setRowSpacing(12 * zoom);
        guarded->setVerticalPadding(10 * zoom);
    });
}

// Call order is also the index in columns(), which MavilBodyPage::filter() relies on.
void MavilColumnsPage::add(MavilColumn* column) {
    flow_->addWidget(column);
    columns_.push_back(column);
}

// --- Modulation

MavilSlot::MavilSlot(MavilContext& context, ParamWatch* watch, int number, QWidget* parent)
    : QWidget(parent), number(number), context_(context) {
    context_.attach(this);
    const std::string slot = "lmod" + std::to_string(number);
    source_ = new MavilChoice(context, watch, slot + ".source", 92, std::nullopt, this);
    destination_ = new MavilChoice(context, watch, slot + ".dest", 116, std::nullopt, this);
    amount_ = new MavilField(context, watch, slot + ".amount", 60, std::nullopt, false, this);
    // The watch covers later changes to the source; the direct follow() below sets the first
    // opacity, and is the one that runs when there is no watch. follow() reads source_'s key, so
    // source_ has to be created first.
    if (watch != nullptr) watch->watch(slot + ".source", this, [this] { follow(); });
    follow();
}

double MavilSlot::opacity() const { return mavilOpacity(*this); }

// Full opacity with a source chosen, 0.55 without one or without a control. The amount and
// destination play no part.
void MavilSlot::follow() {
    const StockControl* control = context_.control();
    const bool set = control != nullptr && mavil::switchOn(control->value(source_->key()));
    setMavilOpacity(*this, set ? 1.0 : 0.55);
}

QSize MavilSlot::sizeHint() const {
    const double z = context_.zoom();
    // Only the number and the three gaps are scaled here: 16 + 3 × 4 = 28 at zoom 1. The controls'
    // hints are added as they are, since they are taken to include the zoom already.
    const int w = pagesPx((slotNumber + 3 * slotSpacing) * z) + source_->sizeHint().width() +
                  destination_->sizeHint().width() + amount_->sizeHint().width();
    return {w, pagesPx(slotHeight * z)};
}

void MavilSlot::resizeEvent(QResizeEvent*) {
    const double z = context_.zoom();
    // Must mirror sizeHint(): the number and one gap come first (20 at zoom 1), then a gap follows
    // each part. `x` stays fractional and is rounded per part, so rounding errors don't add up
    // along the row.
    double x = (slotNumber + slotSpacing) * z;
    for (QWidget* part : std::initializer_list<QWidget*>{source_, destination_, amount_}) {
        const QSize s = part->sizeHint();
        part->setGeometry(pagesPx(x), (height() - s.height()) / 2, s.width(), s.height());
        x += s.width() + slotSpacing * z;
    }
}

// Draws just the number, at the opacity follow() stored; the three controls are child widgets that
// paint themselves.
void MavilSlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    painter.setFont(context_.font(*this, 10, QFont::Normal, true));
    painter.setPen(MavilLook::dim());
    painter.drawText(QRectF(0, 0, slotNumber * context_.zoom(), height()), Qt::AlignCenter,
                     QCoreApplication::translate("MavilPages", "%1").arg(number));
}

MavilModulationPage::MavilModulationPage(MavilContext& context, ParamWatch* watch, std::vector<std::string> macroNames,
                                         QWidget* parent)
    : MavilColumnsPage(context, parent), macroNames_(std::move(macroNames)) {
    // Slots are numbered from 1 and stored from 0. This loop has to finish before the slot table
    // below copies the array.
    for (int n = 1; n <= 16; ++n) slots_[std::size_t(n - 1)] = new MavilSlot(context, watch, n);
    add(new MavilColumn(context, pagesText("Routes"), 640, {new MavilSlotTable(context, slots_)}));
    for (int i = 1; i <= 3; ++i) {
        const std::string lfo = "lfo" + std::to_string(i);
        std::vector<QWidget*> rows{choiceRow(context, watch, "Shape", lfo + ".shape", 96),
                                   fieldRow(context, watch, "Rate", lfo + ".rate", 96),
                                   choiceRow(context, watch, "Sync", lfo + ".sync", 96),
                                   fieldRow(context, watch, "Delay", lfo + ".delay", 96),
                                   choiceRow(context, watch, "Phase", lfo + ".mode", 96)};
        // LFO 1 alone gets a sixth row, and its key "vibrato" carries no "lfo1" prefix.
        if (i == 1) rows.push_back(fieldRow(context, watch, "Vibrato", "vibrato", 96));
        add(new MavilColumn(context, pagesText("LFO %1").arg(i), 210, std::move(rows)));
    }
    for (int i = 1; i <= 2; ++i) {
        const std::string env = "menv" + std::to_string(i);
        add(new MavilColumn(context, pagesText("Mod Env %1").arg(i), 210,
                            {fieldRow(context, watch, "Attack", env + ".attack", 96),
                             fieldRow(context, watch, "Decay", env + ".decay", 96),
                             fieldRow(context, watch, "Sustain", env + ".sustain", 96),
                             fieldRow(context, watch, "Release", env + ".release", 96)}));
    }
}

// --- Body and filters

MavilCaption::MavilCaption(MavilContext& context, QString text, double width, QWidget* parent)
    : QWidget(parent), text(std::move(text)), context_(context), width_(width) {
    context_.attach(this);
}

QSize MavilCaption::sizeHint() const {
    const double w = width_ * context_.zoom();
    // The font and wrap flag must match paintEvent(), or the measured height would not fit the
    // drawn lines.
    const QFontMetricsF metrics(context_.font(*this, 10, QFont::Normal, false));
    // The huge height leaves the text free to grow downwards, so the width alone decides where it
    // wraps. The height is then rounded up to keep the last line from being cut.
    const QRectF box = metrics.boundingRect(QRectF(0, 0, w, 1e6), Qt::TextWordWrap, text);
    return {pagesPx(w), int(std::ceil(box.height()))};
}

void MavilCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(mavilOpacity(*this));
    painter.setFont(context_.font(*this, 10, QFont::Normal, false));
    painter.setPen(MavilLook::dim());
    painter.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
}

MavilBodyPage::MavilBodyPage(MavilContext& context, ParamWatch* watch, QWidget* parent)
    : MavilColumnsPage(context, parent) {
    // Added before the filters so that it takes index 0 and filters 1 and 2 land at indexes 1 and
    // 2, where filter(n) looks for them.
    add(new MavilColumn(
        context, pagesText("Body"), 250,
        {toggleRow(context, watch, "On", "body.on", "Body on"), choiceRow(context, watch, "Excited By", "body.excite", 104),
         fieldRow(context, watch, "Material", "body.material", 104), fieldRow(context, watch, "Tune", "body.tune", 104),
         fieldRow(context, watch, "Decay", "body.decay", 104), fieldRow(context, watch, "Strike", "body.strike", 104),
         fieldRow(context, watch, "Mix", "body.mix", 104),
         new MavilCaption(context, pagesText("Marimba 0 · vibes 25 · glockenspiel 50 · bell 75 · glass 100"), 250 - 28)}));
    for (int n = 1; n <= 2; ++n) {
        const std::string f = "f" + std::to_string(n);
        add(new MavilColumn(context, pagesText("Filter %1").arg(n), 250,
                            {choiceRow(context, watch, "Type", f + ".type", 112),
                             fieldRow(context, watch, "Cutoff", f + ".cutoff", 112),
                             fieldRow(context, watch, "Resonance", f + ".resonance", 112),
                             fieldRow(context, watch, "Drive", f + ".drive", 112),
                             fieldRow(context, watch, "Key Tracking", f + ".keytrack", 112),
                             fieldRow(context, watch, "Mod Env 1", f + ".env", 112),
                             fieldRow(context, watch, "Velocity", f + ".velocity", 112)}));
        // `n` is captured by value because the loop variable is gone by the time the watch fires.
        // follow(n) may run only after add(), since filter(n) indexes the column just added.
        if (watch != nullptr) watch->watch(f + ".type", this, [this, n] { follow(n); });
        follow(n);
    }
    add(new MavilColumn(context, pagesText("Routing"), 200,
                        {choiceRow(context, watch, "Filters", "filter.routing", 90)}));
}

// Returns what follow() last stored. The index is not checked: `n` must be 1 or 2, and 0 would
// give the Body column.
double MavilBodyPage::filterOpacity(int n) const { return mavilOpacity(*filter(n)); }

void MavilBodyPage::follow(int n) { setMavilOpacity(*filter(n), filterOn(context_.control(), n) ? 1.0 : 0.6); }

// --- Effects

MavilEffectsPage::MavilEffectsPage(MavilContext& context, ParamWatch* watch, QWidget* parent)
    : MavilColumnsPage(context, parent) {
    // The titles "Mix" and "Decay" recur across pages, so the key is what tells rows apart: Mix is
    // "fx.trails" under Trails and "fx.halo" under Halo. "glow" and "volume" have no "fx." prefix.
    add(new MavilColumn(context, pagesText("Ensemble · Glow"), 230,
                        {fieldRow(context, watch, "Ensemble", "fx.ensemble", 90), fieldRow(context, watch, "Glow", "glow", 90)}));
    add(new MavilColumn(context, pagesText("Trails"), 230,
                        {fieldRow(context, watch, "Mix", "fx.trails", 90), choiceRow(context, watch, "Time", "fx.trailsnote", 90),
                         fieldRow(context, watch, "Feedback", "fx.trailsfeedback", 90)}));
    add(new MavilColumn(context, pagesText("Halo"), 230,
                        {fieldRow(context, watch, "Mix", "fx.halo", 90), fieldRow(context, watch, "Size", "fx.halosize", 90),
                         fieldRow(context, watch, "Decay", "fx.halodecay", 90)}));
    add(new MavilColumn(context, pagesText("Output"), 230,
                        {fieldRow(context, watch, "Span", "fx.span", 90), fieldRow(context, watch, "Volume", "volume", 90)}));
}

// --- Voice and arpeggiator

MavilVoicePage::MavilVoicePage(MavilContext& context, ParamWatch* watch, QWidget* parent)
    : MavilColumnsPage(context, parent) {
    add(new MavilColumn(context, pagesText("Voice"), 230,
                        {fieldRow(context, watch, "Voices", "voice.poly", 90), fieldRow(context, watch, "Glide", "voice.glide", 90),
                         fieldRow(context, watch, "Bend Range", "voice.bend", 90)}));
    // "mpe" is both a key of its own, the switch, and the prefix of "mpe.bend".
    add(new MavilColumn(context, pagesText("Expression"), 260,
                        {toggleRow(context, watch, "MPE", "mpe", "MPE"), fieldRow(context, watch, "MPE Bend", "mpe.bend", 96),
                         fieldRow(context, watch, "Release Velocity", "releasevelocity", 96),
                         fieldRow(context, watch, "Humanize Pitch", "human.pitch", 96),
                         fieldRow(context, watch, "Humanize Level", "human.level", 96),
                         fieldRow(context, watch, "Humanize Tone", "human.tone", 96)}));
    // This page adds no watch of its own, so the arpeggiator's switch does not dim its column the
    // way a filter's type does on the body page.
    add(new MavilColumn(context, pagesText("Arpeggiator"), 240,
                        {toggleRow(context, watch, "On", "arp.on", "Arpeggiator on"),
                         choiceRow(context, watch, "Order", "arp.mode", 96), choiceRow(context, watch, "Rate", "arp.rate", 96),
                         fieldRow(context, watch, "Octaves", "arp.octaves", 96), fieldRow(context, watch, "Gate", "arp.gate", 96),
                         fieldRow(context, watch, "Swing", "arp.swing", 96),
                         toggleRow(context, watch, "Latch", "arp.latch", "Latch")}));
}

} // namespace quorl::studio
