#include "studio/ui/mixer/MixerPanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/mixer/ChannelStrip.h"
#include "studio/ui/mixer/MacroStrip.h"
#include "studio/ui/mixer/MasterStrip.h"
#include "studio/ui/mixer/MixerLayout.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {

MixerPanel::MixerPanel(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* strips = new QWidget;
    strips->setAutoFillBackground(false);
    stripRow_ = new QHBoxLayout(strips);
    const int pad = int(MixerLayout::rowPadding);
    stripRow_->setContentsMargins(pad, pad, pad, pad);
    stripRow_->setSpacing(int(MixerLayout::stripSpacing));
    hint_ = new QLabel(QString::fromStdString(localized("Tracks you add appear here as channel strips.")), strips);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setFont(controlFont(12));
    hint_->setContentsMargins(24, 0, 24, 0);
    stripRow_->addWidget(hint_, 0, Qt::AlignVCenter);
    stripRow_->addStretch(1);
    scroll_->setWidget(strips);
    strips->setAutoFillBackground(false); // setWidget turns it on
    // The strips stand from the left on a plain ground and the strips on the right move as
    // widgets of their own, so a change of width repaints only the strip it uncovers.
    for (QWidget* layer : {static_cast<QWidget*>(this), static_cast<QWidget*>(scroll_), scroll_->viewport(), strips})
        layer->setAttribute(Qt::WA_StaticContents);
    row->addWidget(scroll_, 1);
    // A resize of the view (the first show among them) and a scroll bring strips into view.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeShown(); });
    // The keyboard reaches a strip not yet in view: focus in one makes its neighbours, so the
    // tab key goes on to the next strip (and the row scrolls to it) as through strips made at once.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (QWidget* w = now; w != nullptr && w != this; w = w->parentWidget()) {
            const auto at = std::find(order_.begin(), order_.end(), w);
            if (at == order_.end()) continue;
            if (at != order_.begin()) make(**(at - 1));
            if (at + 1 != order_.end()) make(**(at + 1));
            return;
        }
    });

    row->addWidget(new Hairline(true, true, this));
    macros_ = new MacroStrip(session_, this);
    row->addWidget(macros_);
    row->addWidget(new Hairline(true, false, this));
    master_ = new MasterStrip(session_, this);
    row->addWidget(master_);

    connect(&session_, &Session::stateChanged, this, [this] { refresh(); });
    connect(&session_, &Session::selectionChanged, this, [this] {
        for (ChannelStrip* strip : order_) strip->refreshLook();
    });
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, [this] {
        QPalette p = hint_->palette();
        p.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().dim));
        hint_->setPalette(p);
        update();
    });
    QPalette p = hint_->palette();
    p.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().dim));
    hint_->setPalette(p);
    refresh();
}

ChannelStrip* MixerPanel::strip(const std::string& trackID) const {
    const auto found = byID_.find(trackID);
    return found != byID_.end() ? found->second : nullptr;
}

void MixerPanel::refresh() {
    const auto& tracks = session_.state().tracks.notes();
    const auto& slices = session_.slices();
    std::vector<TrackSlice> ordered;
    ordered.reserve(tracks.size());
    bool reserves = false;
    for (const Track& track : tracks) {
        const auto found = slices.find(track.id);
        ordered.push_back(found != slices.end() ? found->second : TrackSlice{});
        reserves |= track.source.has_value();
    }
    // Worked out once for the whole panel, so every strip gets the same two values.
    rack_ = MixerLayout::panelRack(ordered);

    std::map<std::string, ChannelStrip*> kept;
    std::vector<ChannelStrip*> order;
    QWidget* host = stripRow_->parentWidget();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        ChannelStrip* strip = nullptr;
        if (const auto found = byID_.find(tracks[i].id); found != byID_.end()) {
            strip = found->second;
            byID_.erase(found);
            strip->setInputs(tracks[i], ordered[i], rack_, reserves);
        } else {
            strip = new ChannelStrip(session_, tracks[i], ordered[i], rack_, reserves, host);
        }
        kept.emplace(tracks[i].id, strip);
        order.push_back(strip);
    }
    for (auto& [id, gone] : byID_) {
        stripRow_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    byID_ = std::move(kept);
    if (order != order_) {
        for (ChannelStrip* strip : order) stripRow_->removeWidget(strip);
        // After the hint (index 0), before the stretch.
        for (std::size_t i = 0; i < order.size(); ++i) stripRow_->insertWidget(int(i) + 1, order[i]);
        order_ = std::move(order);
        // Contents made before their strips show appear with them, under a resting pointer too.
        makeShown();
        for (ChannelStrip* strip : order_) strip->show();
    }
    hint_->setVisible(tracks.empty());
    makeShown();
}

void MixerPanel::makeShown() {
    const QWidget* view = scroll_->viewport();
    if (order_.empty() || !view->isVisible()) return;
    // By the row's arithmetic rather than the strips' geometry: strips made in this turn stand
    // where the layout will put them only once it runs.
    const double step = MixerLayout::stripX(1) - MixerLayout::stripX(0);
    const double left = scroll_->horizontalScrollBar()->value() - MixerLayout::rowPadding;
    const auto first = std::size_t(std::max(0.0, std::floor(left / step) - 1));
    const auto last = std::size_t(std::max(0.0, std::ceil((left + view->width()) / step) + 1));
    for (std::size_t k = first; k < std::min(last, order_.size()); ++k) make(*order_[k]);
}

void MixerPanel::make(ChannelStrip& strip) {
    if (strip.hasContents()) return;
    strip.makeContents();
    QWidget* before = nullptr;
    for (ChannelStrip* s : order_)
        for (const QPointer<QWidget>& stop : s->tabStops()) {
            if (stop == nullptr) continue;
            if (before != nullptr) QWidget::setTabOrder(before, stop);
            before = stop;
        }
}

bool MixerPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        makeShown();
    return QWidget::eventFilter(watched, event);
}

void MixerPanel::paintEvent(QPaintEvent* event) {
    // Only the marked part: a width step repaints a thin strip, and the raster engine hands a
    // large fill to its thread pool however little of it the clip leaves.
    QPainter painter(this);
    painter.fillRect(event->rect(), paletteColor(ThemeStore::shared().palette().graphite));
}

void MixerPanel::mousePressEvent(QMouseEvent* event) {
    if (session_.focus() != EditingFocus::mixer) session_.setFocus(EditingFocus::mixer);
    QWidget::mousePressEvent(event);
}

} // namespace quorl::studio
