/*
 * Holds the sampler's cards, lays them out and runs the one path by which they edit the device. A
 * change goes through preview(), which keeps a draft and hands it to the session; commit() then
 * turns the draft into a single stored edit, or drops it if the device changed meanwhile. Session
 * signals lead to follow() and present(), which pass the shown patch to the header, the registered
 * followers and the matrix. Layout is separate: relayout() moves the sample column and the card
 * grid between a side-by-side and a stacked arrangement as the width changes.
 */
#include "studio/ui/sampler/SamplerPanel.h"

#include "studio/model/project/Waveform.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/devices/notefx/SamplerArpSection.h"
#include "studio/ui/sampler/InstrumentViews.h"
#include "studio/ui/sampler/modules/ModMatrix.h"
#include "studio/ui/sampler/modules/SamplerCards.h"
#include "studio/ui/sampler/SamplerPanelParts.h"
#include "studio/ui/theme/PaneStyling.h"

#include <QEvent>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace sampler_panel_detail {

constexpr int headerHeight = 40;
constexpr int contentTop = headerHeight + 1; // the header and its hairline

const Processor* storedDevice(const Session& session, const std::string& id) {
    for (const Processor& p : session.state().processors.notes())
        if (p.id == id) return &p;
    return nullptr;
}

// Scroll bars 10 points wide: the card area is the grid's width and 10 more for its bar, so a
// wider bar would cover the last column.
class TenPointBars final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_ScrollBarExtent) return 10;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QScrollArea* scrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    auto* bars = new TenPointBars;
    bars->setParent(scroll); // a widget does not own the style it is given
    scroll->verticalScrollBar()->setStyle(bars);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    // The bar stays even when everything fits, so its 10 points are taken from the width at any
    // height and the visible width does not jump as the cards grow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    fillWithGraphite(*inner);
    scroll->setWidget(inner);
    fillWithGraphite(*scroll->viewport());
    scroll->hide();
    return scroll;
}

} // namespace sampler_panel_detail

// ---------------------------------------------------------------- the grid

SamplerModuleGrid::SamplerModuleGrid(std::vector<QWidget*> cards, QWidget* parent)
    : QWidget(parent), cards_(std::move(cards)) {
    for (QWidget* card : cards_) card->setParent(this);
}

// Lays the cards out row by row in the order given, at one width. Each row is measured first and
// placed second, as a card cannot be stretched until the tallest is known: heights of 120 and 150
// give both cards 150.
void SamplerModuleGrid::arrange(int columns, double width) {
    columns_ = std::max(columns, 1);
    cardWidth_ = SamplerPanelLayout::cardWidthFor(width, columns_);
    const int w = static_cast<int>(std::lround(cardWidth_));
    const int gap = static_cast<int>(SamplerPanelLayout::cardSpacing);
    int y = 0;
    std::size_t index = 0;
    for (const std::size_t count : SamplerPanelLayout::rows(cards_.size(), columns_)) {
        int tallest = 0;
        for (std::size_t i = index; i < index + count; ++i) {
            QWidget* card = cards_[i];
            const int h = card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height();
            tallest = std::max({tallest, h, card->minimumSizeHint().height()});
        }
        int x = 0;
        for (std::size_t i = index; i < index + count; ++i) {
            // Each card stretches down to its row's height.
            cards_[i]->setGeometry(x, y, w, tallest);
            x += w + gap;
        }
        index += count;
        y += tallest + gap;
    }
    // The loop leaves one gap after the last row, taken off again here: rows of 150 and 100 end at
    // 250 plus two gaps and give a height of 250 plus one. With no cards the height is held at 0.
    setFixedSize(static_cast<int>(std::ceil(width)), std::max(y - gap, 0));
}

// ---------------------------------------------------------------- the panel

SamplerPanel::SamplerPanel(Session& session, Processor processor, Track track, bool inWindow, QWidget* parent)
    : QWidget(parent), session_(session), processor_(std::move(processor)), track_(std::move(track)),
      inWindow_(inWindow) {
    setObjectName(QStringLiteral("samplerPanel"));
    fillWithGraphite(*this);
    // Its parts are placed by hand and scroll inside it, so it has no height of its own to
    // offer: it asks for all the height it is given, or the dock's page, which gives a view
    // its natural height, would give it none.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    buildHeader();

    sampleColumn_ = makeSampleColumn(*this);
    std::vector<QWidget*> cards;
    for (const SamplerCardKind card :
         {SamplerCardKind::zone, SamplerCardKind::amp, SamplerCardKind::filter, SamplerCardKind::voice,
          SamplerCardKind::filterEnvelope, SamplerCardKind::lfo, SamplerCardKind::modEnvelope, SamplerCardKind::lfo2})
        cards.push_back(makeSamplerCard(*this, card));
    cards.push_back(new SamplerArpSection(session_, processor_.trackID, tint()));
    matrix_ = new ModMatrix;
    cards.push_back(matrix_);
    grid_ = new SamplerModuleGrid(std::move(cards));
    sideScroll_ = sampler_panel_detail::scrollArea(this);
    stackScroll_ = sampler_panel_detail::scrollArea(this);
    sampleColumn_->setParent(this);
    grid_->setParent(sideScroll_->widget());

    // A state change may have altered the device, so follow() reads it again; new track colours
    // only need the same data presented once more, and a window opening or closing concerns the
    // header alone.
    connect(&session_, &Session::stateChanged, this, &SamplerPanel::follow);
    connect(&session_, &Session::trackColorsChanged, this, &SamplerPanel::present);
    connect(&session_, &Session::visiblePluginWindowsChanged, this, [this] { header_->present(shown()); });
    present();
}

// The header gets functions instead of copies, because follow() overwrites processor_ and track_
// and the header must see the new values. The references they return are to these members, so the
// header may not outlive the panel; it is the panel's child.
void SamplerPanel::buildHeader() {
    SamplerHeader::Host host{
        session_,
        [this]() -> const Processor& { return processor_; },
        [this]() -> const Track& { return track_; },
        [this] { return tint(); },
        [this] { return shown(); },
        [this](const QString& label, const Change& change) { apply(label, change); },
        [this](std::function<void(const SamplerPatch&)> follow) { onPresent(std::move(follow)); },
        [this](const std::filesystem::path& folder) {
            if (!openFolder) return false;
            openFolder(folder);
            return true;
        },
        inWindow_,
    };
    header_ = new SamplerHeader(std::move(host), this);
    hairline_ = new Hairline(false, false, this);
}

SamplerPanel::~SamplerPanel() {
    // Nothing may follow the session into a panel being taken apart; a draft still previewing
    // is dropped, never left playing.
    disconnect(&session_, nullptr, this, nullptr);
    if (previewing_) endPreview();
}

// Ends the preview in the session and removes the entry under this device's id. The draft is left
// to the caller: commit() and dropDraft() clear it before they come here.
void SamplerPanel::endPreview() {
    session_.devices().endSamplerPreview(processor_.id);
    session_.devices().samplerPreviews.erase(processor_.id);
    previewing_ = false;
}

void SamplerPanel::setSelectedZone(int zone) {
    if (zone == selectedZone_) return;
    selectedZone_ = zone;
    present();
}

double SamplerPanel::dockHeight() const {
    return session_.preferences().number("lowerPanelHeight").value_or(300.0);
}

void SamplerPanel::setDockHeight(double height) { session_.preferences().set("lowerPanelHeight", height); }

SamplerPatch SamplerPanel::committed() const {
    const Processor* stored = sampler_panel_detail::storedDevice(session_, processor_.id);
    return session_.devices().samplerPatch(stored != nullptr ? *stored : processor_);
}

// The selection is stored as given and bounded here: 5 among 3 zones reads as 2, and a negative
// number as 0. An empty list gives 0 too, so a caller must check that there are zones before it
// indexes, as zone() does.
std::size_t SamplerPanel::zoneIndex() const {
    const std::size_t count = shown().zones.size();
    if (selectedZone_ <= 0 || count == 0) return 0;
    return std::min(static_cast<std::size_t>(selectedZone_), count - 1);
}

std::optional<SamplerPatch::Zone> SamplerPanel::zone() const {
    const SamplerPatch patch = shown();
    if (patch.zones.empty()) return std::nullopt;
    return patch.zones[zoneIndex()];
}

QColor SamplerPanel::tint() const { return toQColor(session_.trackColor(track_.id)); }

// ---------------------------------------------------------------- the edit path

void SamplerPanel::preview(const Change& change) {
    // Starts from the shown patch, so a second change in the same drag adds to the first.
    SamplerPatch next = shown();
    // The base is noted once, when the draft opens. Taking it again on later changes would hide an
    // edit made elsewhere during the drag, which commit() finds by comparing against it.
    if (!draft_) {
        const Processor* stored = sampler_panel_detail::storedDevice(session_, processor_.id);
        draftBase_ = stored != nullptr ? stored->samplerPatch : processor_.samplerPatch;
    }
    if (change) change(next);
    draft_ = std::move(next);
    session_.devices().previewSamplerPatch(processor_.id, *draft_);
    previewing_ = true;
    present();
}

void SamplerPanel::commit(const QString& label) {
    if (!draft_) return;
    const SamplerPatch patch = std::move(*draft_);
    const std::optional<std::string> base = std::move(draftBase_);
    // The draft is cleared before the session is told, so that a state change arriving during the
    // call finds none open and follow() presents the stored patch.
    draft_.reset();
    draftBase_.reset();
    pendingLabel_.reset();
    // The stored text is compared, not the decoded patch. A device without any at the start still
    // matches as long as it has none; if the text went from "A" to "B" during the drag, the draft
    // loses.
    const Processor* stored = sampler_panel_detail::storedDevice(session_, processor_.id);
    if (stored == nullptr || stored->samplerPatch != base) {
        // The device changed while the draft was open (or went): that change stands, and the
        // draft, made from what the device held before, is let go.
        endPreview();
        present();
        return;
    }
    // The session ends the preview whether or not the text changed.
    previewing_ = false;
    session_.devices().setSamplerPatch(processor_.id, patch, label.toStdString());
    present();
}

// For changes made in one go, such as a click on the play mode. If a draft is already open, the
// change joins it and the whole is committed under this label.
void SamplerPanel::apply(const QString& label, const Change& change) {
    preview(change);
    commit(label);
}

void SamplerPanel::settleDraft() {
    if (!draft_) return;
    if (pendingLabel_) commit(*pendingLabel_);
    else dropDraft();
}

// Used for a draft that has no pending label, such as one from the matrix. The draft goes first
// and present() comes last, so the views fall back to the committed patch.
void SamplerPanel::dropDraft() {
    draft_.reset();
    draftBase_.reset();
    pendingLabel_.reset();
    endPreview();
    present();
}

// Turning the knob runs change, which previews; the last callback commits under the label. The
// knob follows the patch only if read is given, and a null set still opens a draft but alters
// nothing in it.
Knob* SamplerPanel::knob(const QString& title, double value, KnobRange range, double defaultValue, KnobTaper taper,
                         bool bipolar, Format format, const QString& label, Set set,
                         std::function<double(const SamplerPatch&)> read) {
    auto change = [this, set = std::move(set), label](double v) {
        pendingLabel_ = label;
        preview([&](SamplerPatch& patch) {
            if (set) set(patch, v);
        });
    };
    auto* made = new Knob(title, value, range, defaultValue, taper, bipolar, tint(), 28, std::move(format),
                          std::move(change), [this, label] { commit(label); });
    made->surface()->installEventFilter(this);
    if (read) onPresent([made, read = std::move(read)](const SamplerPatch& patch) { made->setValue(read(patch)); });
    return made;
}

// Followers run in the order they were added, the first time with the next present(). None is
// taken off the list here, so whatever one captures has to last as long as the panel.
void SamplerPanel::onPresent(std::function<void(const SamplerPatch&)> follow) {
    if (follow) followers_.push_back(std::move(follow));
}

void SamplerPanel::present() {
    const SamplerPatch patch = shown();
    header_->present(patch);
    for (const auto& follow : followers_) follow(patch);
    // The matrix keeps its rows by index and only moves their values; it is told only when its
    // rows or the tint changed, so a knob's drag does no work there.
    const QRgb color = tint().rgba();
    if (matrixShown_ && matrixShown_->first == patch.modulations && matrixShown_->second == color) return;
    matrixShown_.emplace(patch.modulations, color);
    matrix_->configure(
        patch, tint(), [this](const ModMatrix::Edit& edit) { preview(edit); },
        [this](const QString& label) { commit(label); },
        [this](const QString& label, const ModMatrix::Edit& edit) { apply(label, edit); });
}

void SamplerPanel::follow() {
    const Processor* stored = sampler_panel_detail::storedDevice(session_, processor_.id);
    if (stored == nullptr) return; // removed: the host stops showing this panel
    // The copies are refreshed even while a draft is open, so the header shows a bypass or a new
    // track name at once. The draft is not touched; commit() decides later whether it still
    // applies.
    processor_ = *stored;
    if (const Track* t = session_.state().track(processor_.trackID)) track_ = *t;
    // While a draft is open it is what the panel shows.
    if (!draft_) present();
    else header_->present(*draft_);
}

// ---------------------------------------------------------------- sampler views

QString SamplerPanel::sourceName(const std::string& sourceID) const {
    return samplercards::sourceName(session_, sourceID);
}

std::shared_ptr<WaveformPyramid> SamplerPanel::pyramid(const std::string& sourceID) const {
    return samplercards::pyramid(session_, sourceID);
}

SamplerModuleGrid* SamplerPanel::modules(int columns, double width) {
    grid_->arrange(columns, width);
    return grid_;
}

// ---------------------------------------------------------------- lifecycle and layout

void SamplerPanel::showEvent(QShowEvent* event) {
    // The dock is only raised here, never lowered: with no stored height it reads 300 and becomes
    // 400, while 520 stays as it is.
    QWidget::showEvent(event);
    // The dock opens tall enough for the sampler; its own window is sized apart.
    if (!inWindow_ && dockHeight() < 400) setDockHeight(400);
}

void SamplerPanel::hideEvent(QHideEvent* event) {
    settleDraft();
    QWidget::hideEvent(event);
}

bool SamplerPanel::eventFilter(QObject* watched, QEvent* event) {
    // A knob that loses the mouse mid-drag gets no release: its gesture ends here instead.
    if (event->type() == QEvent::UngrabMouse) settleDraft();
    return QWidget::eventFilter(watched, event);
}

void SamplerPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SamplerPanel::relayout() {
    using sampler_panel_detail::contentTop;
    const int w = width();
    const int contentHeight = std::max(height() - contentTop, 0);
    header_->setGeometry(0, 0, w, sampler_panel_detail::headerHeight);
    hairline_->setGeometry(0, sampler_panel_detail::headerHeight, w, 1);
    layout_ = SamplerPanelLayout::compute(w);
    // Comes before the placing below, which reads grid_->height(); arrange() is what sets it.
    grid_->arrange(layout_.columns, layout_.moduleWidth);

    // Crossing the threshold moves the two parts between their hosts; neither is made again.
    if (!placed_ || layout_.sideBySide != placedSideBySide_) {
        // The first layout comes here whichever arrangement is chosen, because placed_ is still
        // unset.
        QWidget* sampleHost = layout_.sideBySide ? this : stackScroll_->widget();
        QWidget* gridHost = layout_.sideBySide ? sideScroll_->widget() : stackScroll_->widget();
        sampleColumn_->setParent(sampleHost);
        grid_->setParent(gridHost);
        // Qt hides a widget whose parent is changed, so both must be shown again.
        sampleColumn_->show();
        grid_->show();
        sideScroll_->setVisible(layout_.sideBySide);
        stackScroll_->setVisible(!layout_.sideBySide);
        placed_ = true;
        placedSideBySide_ = layout_.sideBySide;
    }

    if (layout_.sideBySide) {
        const int module = static_cast<int>(std::lround(layout_.moduleWidth));
        const int sample = static_cast<int>(std::lround(layout_.sampleColumnWidth));
        sampleColumn_->setGeometry(10, contentTop + 10, std::max(sample - 10, 1), std::max(contentHeight - 20, 1));
        // The bar's 10 points are added to the module width: 500 gives an area 510 wide whose
        // visible part is just the grid.
        sideScroll_->setGeometry(w - (module + 10), contentTop, module + 10, contentHeight);
        grid_->move(0, 10);
        sideScroll_->widget()->resize(module, grid_->height() + 20);
    } else {
        const int inner = static_cast<int>(std::lround(layout_.moduleWidth));
        stackScroll_->setGeometry(0, contentTop, w, contentHeight);
        const int sampleHeight = static_cast<int>(SamplerPanelLayout::stackedSampleHeight);
        sampleColumn_->setGeometry(10, 10, std::max(inner, 1), sampleHeight);
        grid_->move(10, 10 + sampleHeight + 10);
        // From the top: margin, sample column, gap, grid, margin. With a column of 200 and a grid
        // of 600 that makes 830.
        stackScroll_->widget()->resize(w, 10 + sampleHeight + 10 + grid_->height() + 10);
    }
}

} // namespace quorl::studio
