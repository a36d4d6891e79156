#include "studio/ui/devices/notefx/ArpEditor.h"

#include "studio/model/values/Grid.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorl::studio {

QString ArpSteps::hint() { return QCoreApplication::translate("ArpEditor", "Hold some notes"); }

ArpSteps::Picture ArpSteps::geometry(const std::vector<float>& values, const QRectF& bounds) {
    Picture picture;
    const std::size_t c = values.size();
    const int n = c >= 1 ? std::clamp(displayWhole(values[0], 0), 0, 256) : 0;
    const int current = c >= 2 ? displayWhole(values[1], -1) : -1;
    const QRectF r = bounds.adjusted(10, 10, -10, -10);
    picture.hintAt = QPointF(r.left() + 4, r.center().y() - 7);
    if (n == 0) return picture;
    picture.empty = false;
    picture.bars.resize(std::size_t(n));
    int lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t at = std::size_t(i) + 2;
        const int pitch = at < c ? displayWhole(values[at], 60) : 60;
        picture.bars[std::size_t(i)].pitch = pitch;
        lo = i == 0 ? pitch : std::min(lo, pitch);
        hi = i == 0 ? pitch : std::max(hi, pitch);
    }
    const double w = std::max((r.width() - 4.0 * (n - 1)) / n, 4.0);
    for (int i = 0; i < n; ++i) {
        Bar& bar = picture.bars[std::size_t(i)];
        const double f = hi <= lo ? 1.0 : 0.35 + 0.65 * double(bar.pitch - lo) / double(hi - lo);
        const double height = f * r.height();
        bar.rect = QRectF(r.left() + i * (w + 4), r.bottom() - height, w, height);
        bar.current = i == current;
        bar.named = w >= 22;
    }
    return picture;
}

void ArpSteps::draw(QPainter& painter, const ThemeColors& colors, const std::vector<float>& values,
                    const QRectF& bounds) {
    const Picture picture = geometry(values, bounds);
    if (picture.empty) {
        painter.setFont(controlFont(11, QFont::Medium));
        painter.setPen(colors.dim);
        const QFontMetricsF metrics(painter.font());
        painter.drawText(picture.hintAt + QPointF(0, metrics.ascent()), hint());
        return;
    }
    painter.setPen(Qt::NoPen);
    for (const Bar& bar : picture.bars) {
        painter.setBrush(bar.current ? colors.accent : colors.raisedHigh);
        painter.drawRoundedRect(bar.rect, 2, 2);
    }
    bool anyNamed = false;
    for (const Bar& bar : picture.bars) anyNamed = anyNamed || bar.named;
    if (!anyNamed) return;
    painter.setFont(controlFont(9, QFont::DemiBold));
    const double ascent = QFontMetricsF(painter.font()).ascent();
    for (const Bar& bar : picture.bars) {
        if (!bar.named) continue;
        painter.setPen(bar.current ? colors.graphite : colors.silver);
        painter.drawText(QPointF(bar.rect.left() + 3, bar.rect.bottom() - 13 + ascent),
                         QString::fromStdString(Pitch::name(bar.pitch)));
    }
}

StockLiveView* ArpSteps::make(Session& session, const std::string& processorID) {
    auto* view = new StockLiveView(session, processorID, capacity, std::vector<float>{0, -1}, {}, 44);
    view->setDraw([view](QPainter& painter, const std::vector<float>& values, const QRectF& bounds) {
        draw(painter, themeColorsFor(*view), values, bounds);
    });
    view->setAccessibleName(QCoreApplication::translate("ArpEditor", "Steps"));
    return view;
}

const std::vector<QString>& ArpEditor::modes() {
    static const std::vector<QString> names{
        QCoreApplication::translate("ArpEditor", "Up"),        QCoreApplication::translate("ArpEditor", "Down"),
        QCoreApplication::translate("ArpEditor", "Up-Down"),   QCoreApplication::translate("ArpEditor", "Down-Up"),
        QCoreApplication::translate("ArpEditor", "As Played"), QCoreApplication::translate("ArpEditor", "Random"),
        QCoreApplication::translate("ArpEditor", "Chord")};
    return names;
}

const std::vector<QString>& ArpEditor::rates() {
    static const std::vector<QString> names{"1/4", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T", "1/32"};
    return names;
}

std::vector<std::string> ArpEditor::keys() const {
    return {"mode", "rate", "octaves", "gate", "swing", "latch", "velocity"};
}

ArpEditor::ArpEditor(Session& session, std::string processorID, QWidget* parent)
    : LivePictureEditor("Quorl Arp", session, std::move(processorID), parent) {
    StockControl& c = control();
    // Without a tint of their own the knobs take the accent of the theme at hand.
    auto knob = [&](const char* key) { return new StockKnob(c, key, std::nullopt, 34); };
    QWidget* choices = row({new StockSection(tr("Pattern"), new StockSegments(c, "mode", modes())),
                            new StockSection(tr("Rate"), new StockSegments(c, "rate", rates()))});
    QWidget* controls =
        row({new StockSection(tr("Range"), cells({knob("octaves")})),
             new StockSection(tr("Feel"), cells({knob("gate"), knob("swing")})),
             new StockSection(tr("Keys"), cells({new StockSwitch(c, "latch"), knob("velocity")}))});
    assemble({ArpSteps::make(session, this->processorID())},
             {{choices, QMargins(12, 0, 12, 0)}, {controls, QMargins(12, 12, 12, 12)}},
             tr("Plays the notes held (or a clip's notes) in turn, on the song's grid while it plays. Velocity 0 "
                "keeps each note's own; Latch holds a chord after you let go."));
}

} // namespace quorl::studio
