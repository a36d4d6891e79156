#include "studio/ui/library/LibraryPanel.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/drag/PaneEdgeDrag.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/library/DeviceBrowser.h"
#include "studio/ui/library/LibraryBrowser.h"
#include "studio/ui/library/ProjectPane.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace library_panel_detail {

QString panelText(const char* english) { return QString::fromStdString(localized(english)); }

// The limits of the edge, a value that is not a number keeping the limit it was compared with.
double edgeLimited(double width) {
    double w = width;
    if (!(w >= LibraryPanel::narrowest)) w = LibraryPanel::narrowest;
    if (!(w <= LibraryPanel::widest)) w = LibraryPanel::widest;
    return w;
}

} // namespace library_panel_detail

using namespace library_panel_detail;

// The dashed outline over the hosted view while audio is dragged over the Project tab.
class LibraryPanel::DropOutline final : public QWidget {
public:
    explicit DropOutline(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Stroked inside its border: the line's half-width in from the 8-point inset.
        const QRectF shape = QRectF(rect()).adjusted(8.75, 8.75, -8.75, -8.75);
        QPen pen(themeColorsFor(*this).accent, 1.5);
        pen.setDashPattern({5 / 1.5, 4 / 1.5});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape, 5, 5);
    }
};

std::string_view LibraryPanel::rawValue(Tab tab) {
    switch (tab) {
    case Tab::devices: return "devices";
    case Tab::project: return "project";
    case Tab::browser: break;
    }
    return "browser";
}

LibraryPanel::Tab LibraryPanel::tabNamed(std::string_view raw) {
    if (raw == "devices") return Tab::devices;
    if (raw == "project") return Tab::project;
    return Tab::browser;
}

LibraryPanel::LibraryPanel(Session& session, std::optional<double> max, QWidget* parent)
    : QWidget(parent), maxWidth(max), session_(session),
      tab_(tabNamed(session.preferences().text(tabKey).value_or(""))) {
    // The paint lays the pane's opaque ground over every pixel: no palette fill beneath it. That
    // ground is one colour and the header keeps to the leading edge, so while the pane's edge
    // is dragged only what the pane gains is painted of either (the parts that follow the
    // width, the import button and the hosted view, repaint themselves).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    header_->setAttribute(Qt::WA_StaticContents);
    header_->setFixedHeight(43);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    const auto binding = [this] {
        return bindSegmentBar<int>([this] { return static_cast<int>(tab_); },
                                   [this](const int& value) { showTab(static_cast<Tab>(value)); });
    };
    const auto items = [](bool symbols) {
        const auto symbol = [symbols](const char* name) {
            return symbols ? std::optional<QString>(QString::fromLatin1(name)) : std::nullopt;
        };
        return std::vector<SegmentBarItem>{
            segmentItem(static_cast<int>(Tab::browser), panelText("Sounds"), symbol("waveform")),
            segmentItem(static_cast<int>(Tab::devices), panelText("Devices"), symbol("square.stack.3d.up")),
            segmentItem(static_cast<int>(Tab::project), panelText("Project"), symbol("folder"))};
    };
    titled_ = new SegmentBar(panelText("Left pane"), binding(), items(false), 22, false, std::nullopt, header_);
    icons_ = new SegmentBar(panelText("Left pane"), binding(), items(true), 22, false, std::nullopt, header_);
    row->addWidget(titled_, 0, Qt::AlignVCenter);
    row->addWidget(icons_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    import_ = new ToolButton(QStringLiteral("plus"), panelText("Import audio into the project (Ctrl+I)"), false, 24,
                             [this] { session_.presentImportPanel(std::nullopt); }, header_);
    row->addWidget(import_, 0, Qt::AlignVCenter);
    column->addWidget(header_);
    column->addWidget(new Hairline(false, true, this));

    area_ = new QWidget(this);
    area_->setAcceptDrops(true);
    area_->installEventFilter(this);
    auto* areaColumn = new QVBoxLayout(area_);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    column->addWidget(area_, 1);
    outline_ = new DropOutline(area_);

    // The pane's own edge, 6 points wide on its trailing side, with the pane's drag rule.
    edge_ = PaneEdgeDrag::attach(*this, PaneEdgeDrag::Pane::library,
                                 [this](double delta, ResizeHandle::Phase phase) { drag(delta, phase); });
    connect(&PanelDrag::shared(), &PanelDrag::libraryChanged, this, &LibraryPanel::applyWidth);
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, qOverload<>(&QWidget::update));
    place();
    applyWidth();
    chooseTabForm();
}

double LibraryPanel::storedWidth() const {
    const auto stored = session_.preferences().number(widthKey);
    return stored && *stored > 0 ? *stored : defaultWidth;
}

double LibraryPanel::shownWidth() const {
    double w = PanelDrag::shared().library().value_or(storedWidth());
    if (maxWidth && std::isfinite(*maxWidth)) w = std::min(w, *maxWidth);
    return std::max(w, 0.0);
}

void LibraryPanel::setWidths(std::optional<double> max) {
    maxWidth = max;
    applyWidth();
}

void LibraryPanel::applyWidth() {
    // A drag starts: the plain containers made since the last one keep their pixels too.
    const bool dragged = PanelDrag::shared().library().has_value();
    if (dragged && !edgeDragged_) PaneEdgeDrag::keepPixelsOfPlainContainers(*this);
    edgeDragged_ = dragged;
    const int w = static_cast<int>(std::lround(shownWidth()));
    if (w != width() || minimumWidth() != w) setFixedWidth(w);
}

void LibraryPanel::drag(double delta, ResizeHandle::Phase phase) {
    auto& live = PanelDrag::shared();
    // The drag starts from the width as stored, not as the window limits it: the edge follows
    // the pointer once the result falls below what the window can give.
    if (phase == ResizeHandle::Phase::began) startWidth_ = live.library().value_or(storedWidth());
    const double base = startWidth_ ? *startWidth_ : shownWidth();
    const double next = edgeLimited(base + (std::isfinite(delta) ? delta : 0.0));
    if (phase != ResizeHandle::Phase::ended) {
        live.setLibrary(next);
        return;
    }
    session_.preferences().set(widthKey, next);
    live.setLibrary(std::nullopt);
    applyWidth();
}

void LibraryPanel::showTab(Tab next) {
    if (next == tab_ && hosted_) return;
    tab_ = next;
    session_.preferences().set(tabKey, std::string(rawValue(tab_)));
    place();
}

void LibraryPanel::place() {
    auto* areaColumn = static_cast<QVBoxLayout*>(area_->layout());
    if (hosted_) {
        areaColumn->removeWidget(hosted_);
        hosted_->hide();
        hosted_->deleteLater();
    }
    Session& session = session_;
    const Tab shown = tab_;
    hosted_ = SessionPane::of(
        session,
        [&session, shown]() -> QWidget* {
            switch (shown) {
            case Tab::devices: return new DeviceBrowser(session);
            case Tab::project: return new ProjectPane(session);
            case Tab::browser: break;
            }
            return new LibraryBrowser(session);
        },
        area_);
    ++hostedBuilds_;
    areaColumn->addWidget(hosted_);
    hosted_->show();
    outline_->raise();
    titled_->rebuild();
    icons_->rebuild();
    setDropTargeted(false);
}

SessionPane* LibraryPanel::hosted() const { return static_cast<SessionPane*>(hosted_.data()); }

QWidget* LibraryPanel::content() const { return hosted_ ? hosted()->content() : nullptr; }

SegmentBar* LibraryPanel::tabs() const { return iconsOnly_ ? icons_ : titled_; }

void LibraryPanel::chooseTabForm() {
    // The titled form while it fits beside the import button, else the symbols.
    const int available = width() - 20 - 8 - import_->sizeHint().width();
    const bool symbols = titled_->sizeHint().width() > available;
    iconsOnly_ = symbols;
    titled_->setVisible(!symbols);
    icons_->setVisible(symbols);
}

void LibraryPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseTabForm();
    outline_->setGeometry(area_->rect());
}

void LibraryPanel::paintEvent(QPaintEvent* event) {
    // Only the marked part: the raster engine hands a large fill to its thread pool however
    // little of it the clip leaves, and a step of the edge marks thin strips.
    QPainter painter(this);
    painter.fillRect(event->rect(), themeColorsFor(*this).surface);
}

void LibraryPanel::setDropTargeted(bool on) {
    dropTargeted_ = on;
    outline_->setGeometry(area_->rect());
    outline_->setVisible(on);
    if (on) outline_->raise();
}

bool LibraryPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != area_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize: outline_->setGeometry(area_->rect()); break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const bool files = drag->mimeData() != nullptr && drag->mimeData()->hasUrls();
        // Only the Project tab takes files; elsewhere the drag is refused and nothing is drawn.
        setDropTargeted(files && tab_ == Tab::project);
        if (dropTargeted_) drag->acceptProposedAction();
        else drag->ignore();
        return true;
    }
    case QEvent::DragLeave: setDropTargeted(false); return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setDropTargeted(false);
        if (tab_ != Tab::project || drop->mimeData() == nullptr || !drop->mimeData()->hasUrls()) {
            drop->ignore();
            return true;
        }
        std::vector<std::string> files;
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
        // The session says so when none of them is audio it reads.
        const bool taken = session_.importAudio(files, std::nullopt, session_.transportClock().position());
        if (taken) drop->acceptProposedAction();
        else drop->ignore();
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorl::studio
