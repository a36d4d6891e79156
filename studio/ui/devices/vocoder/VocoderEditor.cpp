/*
 * Shows a vocoder's band levels as bars and builds the device's editor around them. While visible,
 * the view takes display ticks: each reads levels into one reused buffer, folds them into the bar
 * heights kept between ticks and asks for a repaint. Painting turns those heights into rectangles
 * and draws them over a cached image, remade when the size, scale, band count or ground colours
 * change. The editor lays out selectors, bands, hint and knob sections, then brings the hint and
 * the synth section up to date whenever the control or the session signals a change.
 */
#include "studio/ui/devices/vocoder/VocoderEditor.h"

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/RoundedBars.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace vocodereditor {

// A caption in `muted`, taken at drawing time so a theme switch recolours it.
class Caption final : public QLabel {
public:
    explicit Caption(const QString& text) : QLabel(text) {
        setTextFormat(Qt::PlainText);
        setFont(controlFont(10.5));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QColor muted = themeColorsFor(*this).muted;
        // Setting a palette makes the widget schedule another paint, so it happens only when the
        // colour differs; without this test each paint would ask for the next one.
        if (palette().color(QPalette::WindowText) != muted) {
            // Only the text's role: everything else stays inherited from the window.
            QPalette p;
            p.setColor(QPalette::WindowText, muted);
            setPalette(p);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace vocodereditor

// The buffer gets its full 40 entries here and is handed to the reader on each tick.
VocoderBandsView::VocoderBandsView(Session& session, std::string processorID, QWidget* parent)
    : QWidget(parent), session_(session), processorID_(std::move(processorID)), levels_(capacity, 0.0f) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(tr("Band levels"));
}

VocoderBandsView::~VocoderBandsView() {
    // Destroying a visible view does not reach this class's hideEvent, since the derived part is
    // already gone when QWidget hides itself. Without this the ticker would keep a dangling
    // pointer.
    if (subscribed_) DisplayTicker::shared().unsubscribe(this);
}

QString VocoderBandsView::caption() const { return QString::number(count_) + QStringLiteral(" BANDS"); }

QSize VocoderBandsView::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(320), m.pixels(96)};
}

// A zero minimum width lets the layout squeeze the view sideways freely, while the height stays at
// 64 design points or more.
QSize VocoderBandsView::minimumSizeHint() const { return {0, EditorMetrics::of(this).pixels(64)}; }

// Holding the reader's answer to the capacity keeps both arrays in range. An answer of 0 leaves
// the band count as it was and makes every target 0, so the bars sink in place instead of
// vanishing: a full bar takes about 40 ticks to reach the bottom.
void VocoderBandsView::displayTick(std::int64_t) {
    const std::size_t c = std::min(
        reader_ ? reader_(processorID_, levels_) : session_.devices().visualize(processorID_, levels_), capacity);
    if (c > 0) count_ = int(c);
    for (int i = 0; i < count_; ++i) {
        const float level = levels_[std::size_t(i)];
        // A level that is not a number counts as silence; levels are held to the full height.
        const float target = c >= 1 && std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
        float& bar = shown_[std::size_t(i)];
        // A bar at 0.5 with a target of 0.9 goes straight to 0.9; with a target of 0.2 it goes to
        // 0.475. As the target is at least 0, the bar cannot drop below 0.
        bar = std::max(target, bar - fall);
    }
    update();
}

// Shares the inner width among the bars after taking out the gaps. For bounds 318 wide the inner
// width is 290: 24 bars leave 290 - 23 * 5 = 175, about 7.3 each, and 40 bars leave 290 - 39 * 3 =
// 173, about 4.3 each.
std::vector<VocoderBandsView::Bar> VocoderBandsView::bars(const std::array<float, capacity>& shown, int count,
                                                          const QRectF& bounds) {
    std::vector<Bar> out;
    const int n = std::clamp(count, 0, int(capacity));
    const QRectF inner = bounds.adjusted(14, 14, -14, -14);
    const double gap = n <= 24 ? 5 : 3;
    // With no bars the divisor is still 1, so there is no division by zero and the loop below does
    // not run.
    const double w = (inner.width() - gap * (n - 1)) / (n < 2 ? 1 : n);
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double level = std::max(0.0f, shown[std::size_t(i)]);
        const double x = inner.left() + i * (w + gap);
        // A silent band keeps a stub 2 points high. The height is not limited at the top here:
        // displayTick has already held the levels to 1.
        const double h = std::max(inner.height() * level, 2.0);
        // Louder bars are also more opaque: level 0 gives 0.35, level 0.5 gives 0.675 and level 1
        // gives 1.
        out.push_back({QRectF(x, inner.top(), w, inner.height()), QRectF(x, inner.bottom() - h, w, h), 0.35 + 0.65 * level});
    }
    return out;
}

void VocoderBandsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show and hide events need not come in strict pairs; the flag keeps it to one subscription at
    // a time, and hideEvent and the destructor rely on it too.
    if (subscribed_) return;
    subscribed_ = true;
    DisplayTicker::shared().subscribe(this);
}

void VocoderBandsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!subscribed_) return;
    subscribed_ = false;
    DisplayTicker::shared().unsubscribe(this);
}

void VocoderBandsView::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    // Device pixels per widget pixel, whatever the painter was redirected to.
    const double dpr = std::max(1.0, std::abs(painter.deviceTransform().m11()));
    // The device ratio is read before this scale is applied, as otherwise it would contain `s`
    // twice once multiplied by it. From here on, all coordinates are design points.
    painter.scale(s, s);
    const QRectF whole(0, 0, width() / s, height() / s);
    const QRectF b = whole.adjusted(1, 1, -1, -1);
    const auto placed = bars(shown_, count_, b);
    // The key must hold whatever paintLayers draws with, or a change would leave a stale image.
    // The accent is missing because it tints only the levels, which are drawn anew on each paint.
    const Layer key{size(), dpr * s, count_, colors.surface.rgba(), colors.well.rgba(), colors.dim.rgba()};
    if (!(key == layerKey_) || layer_.isNull()) {
        layerKey_ = key;
        paintLayers(colors, b, placed, dpr * s);
    }
    // The ground and the tracks change only with the size, the count or the theme:
    // one blit of the cached layer instead of a rounded clip and forty antialiased tracks.
    drawImageBanded(painter, whole, layer_, QRectF(layer_.rect()));
    // The levels from cached sprites: eighty antialiased rounded paths a frame cost far more
    // than their pixels.
    bars_.begin(painter);
    for (const Bar& bar : placed) {
        QColor tint = colors.accent;
        // Multiplying keeps a translucent accent translucent: an accent alpha of 0.8 at bar
        // opacity 0.675 gives 0.54.
        tint.setAlphaF(float(bar.opacity) * tint.alphaF());
        bars_.draw(bar.level, 2, tint);
    }
    bars_.finish();
    // The caption over the bars, as a tall band would otherwise hide it: from a sprite made with
    // the layer (its text changes only with the count).
    if (!captionSprite_.isNull())
        painter.drawImage(QRectF(b.topLeft() + QPointF(12, 8), QSizeF(captionSprite_.size()) / (dpr * s)), captionSprite_,
                          QRectF(captionSprite_.rect()));
}

// Redraws both cached images. `b` is the view less a one-point border, so growing it by one point
// gives the whole view back; rounding up covers a last partial pixel. Of each bar only the track
// is used, which does not depend on the levels.
void VocoderBandsView::paintLayers(const ThemeColors& colors, const QRectF& b, const std::vector<Bar>& placed,
                                   double k) {
    // The layer covers the whole view in device pixels; `k` is device pixels per design point.
    layer_ = QImage(QSize(int(std::ceil(b.adjusted(-1, -1, 1, 1).width() * k)),
                          int(std::ceil(b.adjusted(-1, -1, 1, 1).height() * k))),
                    QImage::Format_ARGB32_Premultiplied);
    layer_.fill(Qt::transparent);
    {
        QPainter painter(&layer_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(k, k);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.surface);
        painter.drawRoundedRect(b, 7, 7);
        painter.setBrush(colors.well);
        for (const Bar& bar : placed) painter.drawRoundedRect(bar.track, 2, 2);
    }
    QFont font = controlFont(9.5, QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(caption()) + 4, metrics.height() + 2);
    // The image is `k` times the text's size, and paintEvent divides by the same factor, so sprite
    // pixels and device pixels match. At least one pixel each way keeps the image from being null,
    // which a painter could not open.
    captionSprite_ = QImage((text * k).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    captionSprite_.fill(Qt::transparent);
    QPainter painter(&captionSprite_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(k, k);
    painter.setFont(font);
    painter.setPen(colors.dim);
    // drawText takes the baseline, so the ascent places the top of the letters' line at the
    // image's top edge.
    painter.drawText(QPointF(0, metrics.ascent()), caption());
}

// Each key here has its control in the constructor, so a parameter added to one belongs in the
// other as well.
std::vector<std::string> VocoderEditor::keys() const {
    return {"modulator", "carrier",   "bands", "low",  "high",   "bandwidth", "attack", "release", "formant",
            "sibilance", "noise",     "emphasis", "wave", "unison", "glide",  "octave", "mix",     "output"};
}

// Builds the sentence from two rounded selector values and the tracks keyed to the device's
// inputs, 0 for voice and 1 for carrier. With a track "Vox" on input 0, modulator 1 and carrier 2
// it reads "Voice: Vox. Carrier: the built-in synth, playing this track's notes."
QString VocoderEditor::routingHint() const {
    const ProjectState& state = session().state();
    const Processor* device = nullptr;
    for (const Processor& processor : state.processors.notes())
        if (processor.id == processorID()) {
            device = &processor;
            break;
        }
    // Gives the names joined, as in "Kick + Snare". A device not found in the state, no keys, or
    // keys whose tracks no longer exist all give nullopt, which the callers turn into the "none
    // yet" wording.
    auto names = [&](int input) -> std::optional<QString> {
        if (device == nullptr) return std::nullopt;
        QStringList found;
        for (const std::string& id : device->keys(input))
            if (const Track* track = state.track(id)) found << QString::fromStdString(track->name);
        if (found.isEmpty()) return std::nullopt;
        return found.join(QStringLiteral(" + "));
    };
    // A value that is not finite counts as 0, the Input choice, and the clamp keeps llround within
    // its range.
    auto rounded = [this](const char* key) {
        const double v = control().value(key);
        return std::isfinite(v) ? std::llround(std::clamp(v, -1.0e6, 1.0e6)) : 0LL;
    };
    const long long modulator = rounded("modulator"), carrier = rounded("carrier");
    if (modulator != 1 && carrier != 1 && carrier != 2)
        return tr("Voice and carrier are both this track: set one to Sidechain and pick its source.");
    const QString voice = modulator == 1 ? names(0).value_or(tr("its Voice key (none yet: pick one in the sidechain menu)"))
                                         : tr("this track");
    const QString carried = carrier == 1   ? names(1).value_or(tr("its Carrier key (none yet: pick one in the sidechain menu)"))
                            : carrier == 2 ? tr("the built-in synth, playing this track's notes")
                                           : tr("this track");
    return tr("Voice: ") + voice + tr(". Carrier: ") + carried + QStringLiteral(".");
}

VocoderEditor::VocoderEditor(Session& session, std::string processorID, QWidget* parent)
    : LivePictureEditor("Quorl Vocoder", session, std::move(processorID), parent) {
    StockControl& c = control();
    auto knob = [&](const char* key, std::optional<QString> title = std::nullopt) {
        return new StockKnob(c, key, std::move(title), 34);
    };
    auto caption = [](const QString& text) { return new vocodereditor::Caption(text); };
    auto* selectors = new QWidget;
    auto* line = new QHBoxLayout(selectors);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(caption(tr("Voice")));
    line->addWidget(new StockSegments(c, "modulator", {tr("Input"), tr("Sidechain")}));
    line->addWidget(caption(tr("Carrier")));
    line->addWidget(new StockSegments(c, "carrier", {tr("Input"), tr("Sidechain"), tr("Synth")}));

    // The parameter was moved into the base class, so the id is read back through the accessor;
    // the plain name would still mean the emptied parameter.
    bands_ = new VocoderBandsView(session, this->processorID());
    // The hint names tracks as they are typed: plain text, never markup.
    hint_ = new EditorHelpText(QString());
    synth_ = new StockSection(tr("Synth"), cells({new StockChoice(c, "wave", tr("Wave"), {tr("Saw"), tr("Pulse"), tr("Saw + Noise")}),
                                                  knob("unison", tr("Voices")), knob("glide"), knob("octave")}));
    QWidget* sections = row(
        {new StockSection(tr("Bands"), cells({new StockChoice(c, "bands", tr("Bands"), {"8", "12", "16", "20", "24", "32", "40"}),
                                              knob("low"), knob("high"), knob("bandwidth")})),
         new StockSection(tr("Response"), cells({knob("attack"), knob("release")})),
         new StockSection(tr("Voice"), cells({knob("formant"), knob("sibilance"), knob("noise", tr("Noise")), knob("emphasis")})),
         synth_, new StockSection(tr("Output"), cells({knob("mix"), knob("output")}))});
    assemble({bands_, QMargins(12, 12, 12, 12), 64, std::nullopt},
             {{hint_, QMargins(14, 0, 14, 0)}, {sections, QMargins(12, 12, 12, 12)}}, QString(), {selectors});
    connect(&c, &StockControl::refreshed, this, &VocoderEditor::follow);
    connect(&session, &Session::stateChanged, this, &VocoderEditor::follow);
    // Neither signal has reported the present values yet, so the hint and the synth section are
    // set once by hand.
    follow();
}

// Runs for both signals because the hint depends on the selectors as well as on track names and
// routing. The text is replaced only when it differs, which spares the label a new layout on
// unrelated changes.
void VocoderEditor::follow() {
    const double carrier = control().value("carrier");
    synth_->setVisible(std::isfinite(carrier) && std::llround(carrier) == 2);
    const QString hint = routingHint();
    if (hint_->text() != hint) hint_->setText(hint);
}

} // namespace quorl::studio
