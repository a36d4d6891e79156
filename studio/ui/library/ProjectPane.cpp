#include "studio/ui/library/ProjectPane.h"
#include "studio/ui/library/StockDeviceText.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/values/MusicalClock.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/text/Localized.h"
#include "studio/model/text/NaturalOrder.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/arrangement/SourceDrag.h"
#include "studio/ui/controls/panes/PaneRowButton.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/panes/PaneRowList.h"
#include "studio/ui/controls/panes/RowAccessibility.h"
#include "studio/ui/controls/panes/PaneSearchField.h"
#include "studio/ui/controls/panes/PaneSectionHeader.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/headers/TrackHeaderColumn.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/support/Manual.h"
#include "studio/ui/theme/WindowPaint.h"

namespace quorl::studio {
namespace projectpane {

constexpr const char* sortKey = "project.audioSort";
constexpr const char* unusedOnlyKey = "project.unusedOnly";
constexpr const char* audioOpenKey = "project.audioOpen";
constexpr const char* tracksOpenKey = "project.tracksOpen";

const Palette& colors() { return ThemeStore::shared().palette(); }
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
QString ltext(std::string_view text) { return QString::fromStdString(localized(text)); }
QString countedText(std::string_view format, std::size_t count) {
    QString text = ltext(format);
    text.replace(QStringLiteral("%lld"), QString::fromStdString(decimalText(std::int64_t(count))));
    return text;
}
QString withName(std::string_view format, const QString& name) {
    QString text = ltext(format);
    text.replace(QStringLiteral("%@"), name);
    return text;
}
// A title in a menu: "&" would be read as a mnemonic mark.
QString menuText(QString text) { return text.replace(QStringLiteral("&"), QStringLiteral("&&")); }

QLabel* plainLabel(const QString& text, const QFont& font, std::uint32_t color, QWidget* parent) {
    return WindowPaint::plainLabel(text, font, paletteColor(color), parent);
}

PluginRole roleOf(const Processor& device) {
    if (device.isInstrument()) return PluginRole::instrument;
    return device.plugin ? PluginCatalog::role(*device.plugin) : PluginRole::effect;
}

PaneTint tintOf(PluginRole role) {
    switch (role) {
    case PluginRole::instrument: return PaneTint::instrument;
    case PluginRole::noteEffect: return PaneTint::noteEffect;
    case PluginRole::effect: break;
    }
    return PaneTint::effect;
}

// The symbol of a built-in device's identifier.
QString stockSymbol(std::string_view identifier) { return QString::fromStdString(StockDeviceText::symbol(identifier)); }

QString deviceSymbol(const Processor& device) {
    if (device.samplerPatch) return QStringLiteral("waveform.circle.fill");
    if (!device.plugin) return QStringLiteral("slider.vertical.3");
    if (device.plugin->starts_with("stock:")) return stockSymbol(*device.plugin);
    return roleOf(device) == PluginRole::instrument ? QStringLiteral("pianokeys.inverse")
                                                    : QStringLiteral("slider.vertical.3");
}

PaneRow::Fields deviceFields(const Processor& device) {
    PaneRow::Fields fields;
    fields.symbol = deviceSymbol(device);
    fields.tint = tintOf(roleOf(device));
    fields.title = qtext(device.name);
    if (device.bypassed) fields.detail = ltext("Bypassed");
    fields.dimmed = device.bypassed;
    fields.indent = 12;
    fields.truncation = Qt::ElideRight;
    return fields;
}

// Clicks, menus and drags of a pane row, which has no actions of its own. The handlers are
// replaced each time the row is bound to another entry.
class RowGestures final : public QObject {
public:
    explicit RowGestures(QWidget& row) : QObject(&row) { row.installEventFilter(this); }
    std::function<void()> click;
    std::function<void(QMenu&)> menu;
    std::function<void(QWidget&)> drag;

    static RowGestures& of(QWidget& row) {
        for (QObject* child : row.children())
            if (auto* found = dynamic_cast<RowGestures*>(child)) return *found;
        return *new RowGestures(row);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* row = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            pressed_ = true;
            pressAt_ = mouse->position().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressed_ || !drag) return false;
            if ((mouse->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
                return true;
            pressed_ = false;
            const auto run = drag; // the drag loop may rebind the row
            run(*row);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressed_ || mouse->button() != Qt::LeftButton) return false;
            pressed_ = false;
            if (row->rect().contains(mouse->position().toPoint()) && click) {
                const auto run = click;
                run();
            }
            return true;
        }
        case QEvent::ContextMenu: {
            if (!menu) return false;
            QMenu shown(row);
            const auto build = menu;
            build(shown);
            if (!shown.isEmpty()) shown.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        default: return false;
        }
    }

private:
    bool pressed_ = false;
    QPoint pressAt_;
};

// The track line of a row: colour bar, name, device count, the selection's ground.
class TrackLine final : public QWidget {
public:
    TrackLine(QString name, QColor bar, std::optional<long long> count, bool selected, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), bar_(bar), count_(count), selected_(selected) {
        setFixedHeight(28);
        setAccessibleName(name_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& p = colors();
        if (selected_) {
            QPainterPath ground;
            ground.addRoundedRect(QRectF(rect()).adjusted(6, 0, -6, 0), 4, 4);
            painter.fillPath(ground, paletteColor(p.raised));
        }
        QPainterPath bar;
        bar.addRoundedRect(QRectF(14, (height() - 16) / 2.0, 3, 16), 1.5, 1.5);
        painter.fillPath(bar, bar_);
        double right = width() - 14;
        if (count_) {
            const QFont font = controlFont(10);
            const QString text = countedText("%lld devices", std::size_t(*count_));
            const double w = QFontMetricsF(font).horizontalAdvance(text);
            painter.setFont(font);
            painter.setPen(paletteColor(p.dim));
            painter.drawText(QRectF(right - w, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignRight, text);
            right -= w + 4;
        }
        const QFont font = controlFont(12, QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(paletteColor(p.silver));
        const double x = 14 + 3 + 8;
        const QString shown = QFontMetricsF(font).elidedText(name_, Qt::ElideRight, std::max(0.0, right - x));
        painter.drawText(QRectF(x, 0, std::max(0.0, right - x), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    QString name_;
    QColor bar_;
    std::optional<long long> count_;
    bool selected_;
};

} // namespace projectpane

// One track (or the master) with its devices; takes device drops.
class TrackDevicesRow final : public QWidget {
public:
    TrackDevicesRow(ProjectPane& pane, const Track& track, const std::vector<Processor>& devices,
                    std::vector<Processor> shown, QWidget* parent)
        : QWidget(parent), pane_(pane), trackID_(track.id), shown_(std::move(shown)) {
        using namespace projectpane;
        Session& session = pane.session();
        const bool master = track.id == masterID;
        setObjectName(QStringLiteral("trackDevicesRow"));
        setAcceptDrops(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 4);
        column->setSpacing(1);

        const auto& primary = session.selection().primaryTrackID;
        const bool selected = !master && primary && *primary == track.id;
        const QColor bar = master ? paletteColor(colors().silver) : toQColor(session.trackColor(track.id));
        line_ = new TrackLine(qtext(track.name), bar,
                              devices.size() >= 2 ? std::optional<long long>(devices.size()) : std::nullopt, selected, this);
        Explained::attach(line_, explained(master ? ltext("The master: everything goes out through it")
                                                  : ltext("Select the track; drop a device here to add it")));
        if (!master) {
            QPointer<Session> guard(&session);
            RowGestures::of(*line_).click = [guard, id = track.id] {
                if (guard) guard->selectTrack(id, false, false);
            };
        }
        column->addWidget(line_);

        if (!master && ProjectPane::playsDefaultKeys(track, devices)) {
            PaneRow::Fields keys;
            keys.symbol = QStringLiteral("pianokeys");
            keys.tint = PaneTint::instrument;
            keys.title = ltext("Quorl Keys");
            keys.detail = ltext("built-in");
            keys.dimmed = true;
            keys.indent = 12;
            auto* row = new PaneRow(keys, this);
            row->setObjectName(QStringLiteral("defaultKeys"));
            Explained::attach(row, explained(ltext("Quorl Keys"), ltext("What a track plays until it has an instrument "
                                                                        "of its own. Drop one here to change it.")));
            column->addWidget(row);
        }

        if (!shown_.empty()) {
            auto* list = new PaneRowList(this);
            std::vector<PaneRow::Fields> rows;
            for (const auto& device : shown_) rows.push_back(deviceFields(device));
            list->setRows(std::move(rows));
            list->setBind([this](PaneRow& row, int index) { bindDevice(row, index); });
            column->addWidget(list);
        }
    }

    QWidget* line() const { return line_; }
    bool dropTargeted() const { return dropTargeted_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!dropTargeted_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(paletteColor(projectpane::colors().accent), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4.75, 0.75, -4.75, -0.75), 5, 5);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Only an add-device drag that started here: other text (moves, sources, outside
        // programs) is refused before it is read.
        if (!DeviceDrag::current() || !event->mimeData()->hasText()) return event->ignore();
        dropTargeted_ = true;
        update();
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override {
        dropTargeted_ = false;
        update();
    }
    void dropEvent(QDropEvent* event) override {
        dropTargeted_ = false;
        update();
        if (!pane_.dropDevice(*event->mimeData(), trackID_)) return event->ignore();
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

private:
    void bindDevice(PaneRow& row, int index) {
        using namespace projectpane;
        const Processor device = shown_.at(std::size_t(index));
        Session& session = pane_.session();
        QPointer<Session> guard(&session);
        QPointer<ProjectPane> pane(&pane_);
        auto* trailing = new QWidget;
        auto* buttons = new QHBoxLayout(trailing);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(0);
        buttons->addWidget(new PaneRowButton(QStringLiteral("power"), ltext(device.bypassed ? "Turn on" : "Bypass"),
                                             !device.bypassed, [pane, device] {
                                                 if (pane) pane->toggleBypass(device);
                                             }));
        buttons->addWidget(new PaneRowButton(QStringLiteral("xmark"), ltext("Remove"), false, [guard, device] {
            if (guard) guard->devices().removeProcessor(device, true);
        }));
        row.setTrailing(trailing);
        auto& gestures = RowGestures::of(row);
        gestures.click = [guard, id = device.id] {
            if (guard) guard->devices().openPlugin(id);
        };
        // Assistive technology reads the row as one button that opens the device, as a click does.
        buttonAccessibility(row, gestures.click);
        gestures.menu = [pane, device](QMenu& menu) {
            if (pane) pane->fillDeviceMenu(menu, device);
        };
        const QString text = ltext(device.bypassed ? "Bypassed. Click to open it." : "Click to open it.");
        if (auto* explainedRow = row.findChild<Explained*>(QString(), Qt::FindDirectChildrenOnly))
            explainedRow->setEntry(explained(qtext(device.name), text));
        else
            Explained::attach(&row, explained(qtext(device.name), text));
    }

    ProjectPane& pane_;
    std::string trackID_;
    QWidget* line_;
    std::vector<Processor> shown_;
    bool dropTargeted_ = false;
};

// ---------------------------------------------------------------- sort orders and matching

std::string ProjectPane::rawValue(AudioSort sort) {
    switch (sort) {
    case AudioSort::added: return "added";
    case AudioSort::name: return "name";
    case AudioSort::length: return "length";
    case AudioSort::use: return "use";
    }
    return "added";
}

std::optional<ProjectPane::AudioSort> ProjectPane::audioSort(std::string_view raw) {
    for (AudioSort sort : allSorts)
        if (rawValue(sort) == raw) return sort;
    return std::nullopt;
}

QString ProjectPane::title(AudioSort sort) {
    switch (sort) {
    case AudioSort::added: return projectpane::ltext("Order Added");
    case AudioSort::name: return projectpane::ltext("Name");
    case AudioSort::length: return projectpane::ltext("Length");
    case AudioSort::use: return projectpane::ltext("Most Used");
    }
    return {};
}

std::vector<ProjectPane::TrackGroup> ProjectPane::trackGroups(const ProjectState& state) {
    // Each owner's devices, grouped by stage (note effects, instruments, effects) and in the
    // state's order within a stage, as the chain runs; the stage is read once per device.
    std::unordered_map<std::string_view, std::vector<std::pair<int, const Processor*>>> owned;
    for (const Processor& device : state.processors.notes())
        owned[device.trackID].emplace_back(int(device.stage()), &device);
    std::vector<TrackGroup> groups;
    groups.reserve(state.tracks.notes().size() + 1);
    const auto add = [&](const Track& track) {
        TrackGroup group{track, {}, projectpane::qtext(track.name), {}};
        if (const auto found = owned.find(track.id); found != owned.end()) {
            auto& list = found->second;
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            group.devices.reserve(list.size());
            group.deviceNames.reserve(list.size());
            for (const auto& [stage, device] : list) {
                group.devices.push_back(*device);
                group.deviceNames.push_back(projectpane::qtext(device->name));
            }
        }
        groups.push_back(std::move(group));
    };
    for (const Track& track : state.tracks.notes()) add(track);
    add(TrackHeaderColumn::masterRow());
    return groups;
}

bool ProjectPane::trackMatches(const TrackGroup& group, const QString& search) {
    if (group.isMaster() && group.devices.empty()) return false;
    if (search.isEmpty() || group.name.contains(search, Qt::CaseInsensitive)) return true;
    return std::any_of(group.deviceNames.begin(), group.deviceNames.end(),
                       [&](const QString& name) { return name.contains(search, Qt::CaseInsensitive); });
}

std::vector<std::size_t> ProjectPane::shownDevices(const TrackGroup& group, const QString& search) {
    std::vector<std::size_t> shown;
    const bool all = search.isEmpty() || group.name.contains(search, Qt::CaseInsensitive);
    for (std::size_t i = 0; i < group.deviceNames.size(); ++i)
        if (all || group.deviceNames[i].contains(search, Qt::CaseInsensitive)) shown.push_back(i);
    return shown;
}

std::vector<ProjectPane::TrackMatch> ProjectPane::matchingTracks(const std::vector<TrackGroup>& groups,
                                                                 const QString& search) {
    std::vector<TrackMatch> rows;
    for (const TrackGroup& group : groups)
        if (trackMatches(group, search)) rows.push_back({&group, shownDevices(group, search)});
    return rows;
}

bool ProjectPane::playsDefaultKeys(const Track& track, const std::vector<Processor>& devices) {
    if (track.id == masterID || !track.input.notes) return false;
    return std::none_of(devices.begin(), devices.end(), [](const Processor& device) {
        return device.samplerPatch || (device.plugin && PluginCatalog::role(*device.plugin) == PluginRole::instrument);
    });
}

std::string ProjectPane::manualPage(std::string_view deviceName) {
    QString name = projectpane::qtext(deviceName);
    name.remove(QStringLiteral("Quorl "));
    name = name.toLower();
    QStringList runs;
    QString run;
    for (const QChar c : name) {
        if (c.isLetterOrNumber()) {
            run += c;
        } else if (!run.isEmpty()) {
            runs << run;
            run.clear();
        }
    }
    if (!run.isEmpty()) runs << run;
    return "device-" + runs.join(u'-').toStdString();
}

// ---------------------------------------------------------------- the audio pool

std::string_view ProjectPane::sourceNameBytes(std::string_view path) {
    const auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

QString ProjectPane::sourceName(std::string_view path) { return projectpane::qtext(sourceNameBytes(path)); }

std::unordered_map<std::string_view, int> ProjectPane::useCounts(const ProjectState& state) {
    std::unordered_map<std::string_view, int> counts;
    counts.reserve(state.sources.notes().size());
    for (const auto& clip : state.audioClips.notes()) ++counts[clip.sourceID];
    return counts;
}

std::vector<AudioSource> ProjectPane::sortedSources(const ProjectState& state, const std::vector<AudioSource>& unused,
                                                    const QString& search, std::string_view sortText, bool unusedOnly) {
    const auto& pool = state.sources.notes();
    const auto sort = audioSort(sortText);
    std::unordered_set<std::string_view> unusedIDs;
    if (unusedOnly) {
        unusedIDs.reserve(unused.size());
        for (const auto& source : unused) unusedIDs.insert(source.id);
    }
    const bool byName = sort == AudioSort::name;
    std::vector<std::uint32_t> kept;
    kept.reserve(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const AudioSource& source = pool[i];
        if (unusedOnly && !unusedIDs.contains(source.id)) continue;
        if (!search.isEmpty() && !sourceName(source.path).contains(search, Qt::CaseInsensitive)) continue;
        kept.push_back(std::uint32_t(i));
    }
    if (byName) {
        // The pool in name order, kept while the pool's list is the same: a list's version is
        // never reused within the process, in this project or another. Filtering the whole order
        // keeps the relative order of what remains, as sorting only that would.
        static std::uint64_t orderedVersion = 0;
        static std::vector<std::uint32_t> nameOrder;
        if (orderedVersion != state.sources.version() || nameOrder.size() != pool.size()) {
            std::vector<std::string> keys(pool.size());
            for (std::size_t i = 0; i < pool.size(); ++i) keys[i] = naturalSortKey(sourceNameBytes(pool[i].path));
            nameOrder.resize(pool.size());
            for (std::size_t i = 0; i < pool.size(); ++i) nameOrder[i] = std::uint32_t(i);
            // Keys alone, without the comparison's tie-break: names that differ only in case or
            // leading zeros keep the order they were added in.
            std::stable_sort(nameOrder.begin(), nameOrder.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
            orderedVersion = state.sources.version();
        }
        std::vector<char> keep(pool.size(), 0);
        for (const auto index : kept) keep[index] = 1;
        kept.clear();
        for (const auto index : nameOrder)
            if (keep[index]) kept.push_back(index);
    } else if (sort == AudioSort::length) {
        std::stable_sort(kept.begin(), kept.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return pool[a].frameCount > pool[b].frameCount; });
    } else if (sort == AudioSort::use) {
        const auto counts = useCounts(state);
        std::vector<int> uses(pool.size(), 0);
        for (const auto index : kept)
            if (const auto found = counts.find(pool[index].id); found != counts.end()) uses[index] = found->second;
        std::stable_sort(kept.begin(), kept.end(), [&](std::uint32_t a, std::uint32_t b) { return uses[a] > uses[b]; });
    }
    std::vector<AudioSource> out;
    out.reserve(kept.size());
    for (const auto index : kept) out.push_back(pool[index]);
    return out;
}

QString ProjectPane::sourceDetail(bool unused, int uses, std::int64_t frames) {
    const QString use = unused ? projectpane::ltext("unused")
                               : QString::fromStdString(decimalText(uses)) + QStringLiteral("×");
    return use + QStringLiteral("  ") + QString::fromStdString(MusicalClock::timeLabel(frames));
}

QString ProjectPane::sourceExplanation(bool unused, int uses) {
    QString first;
    if (unused) first = projectpane::ltext("No clip or sampler uses it. ");
    else if (uses == 1) first = projectpane::ltext("1 clip uses it. ");
    else first = projectpane::countedText("%lld clips use it. ", std::size_t(std::max(uses, 0)));
    return first + projectpane::ltext("Drag it onto the arrangement or a sampler.");
}

QString ProjectPane::footerText(std::size_t unused) {
    return unused == 1 ? projectpane::ltext("1 unused · Remove…") : projectpane::countedText("%lld unused · Remove…", unused);
}

QString ProjectPane::removeAllTitle(std::size_t unused) {
    return unused == 1 ? projectpane::ltext("Remove 1 Unused Sound…")
                       : projectpane::countedText("Remove %lld Unused Sounds…", unused);
}

QString ProjectPane::sourceDragText(const AudioSource& source) {
    return projectpane::qtext(SourceDrag::textPrefix) + projectpane::qtext(source.id);
}

QString ProjectPane::revealFolder(std::string_view path) {
    return QFileInfo(projectpane::qtext(path)).absolutePath();
}

// ---------------------------------------------------------------- the view

ProjectPane::ProjectPane(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    using namespace projectpane;
    setObjectName(QStringLiteral("projectPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    searchField_ = new PaneSearchField(ltext("Filter this project"), QString(), this);
    connect(searchField_, &PaneSearchField::textChanged, this, &ProjectPane::setSearch);
    column->addWidget(searchField_);
    column->addWidget(new Hairline(false, false, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 6, 0, 6);
    stack->setSpacing(1);

    tracksHeader_ = new PaneSectionHeader(ltext("Tracks"), 0, tracksOpen(), content);
    connect(tracksHeader_, &PaneSectionHeader::openChanged, this, [this](bool) {
        // The header shows the flag or-ed with the search; a click flips the stored flag.
        session_.preferences().set(tracksOpenKey, !tracksOpen());
    });
    stack->addWidget(tracksHeader_);
    tracksBody_ = new QWidget(content);
    tracksColumn_ = new QVBoxLayout(tracksBody_);
    tracksColumn_->setContentsMargins(0, 0, 0, 0);
    tracksColumn_->setSpacing(1);
    stack->addWidget(tracksBody_);

    audioHeader_ = new PaneSectionHeader(ltext("Audio"), 0, audioOpen(), content);
    connect(audioHeader_, &PaneSectionHeader::openChanged, this,
            [this](bool) { session_.preferences().set(audioOpenKey, !audioOpen()); });
    options_ = new QToolButton;
    options_->setObjectName(QStringLiteral("audioOptions"));
    options_->setAutoRaise(true);
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    options_->setAccessibleName(ltext("Audio options"));
    Explained::attach(options_, explained(ltext("Sort, show only unused audio, remove it, or import more")));
    auto* menu = new QMenu(options_);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Built afresh at each opening, from the settings and the pool as they are then.
        menu->clear();
        for (QMenu* sub : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) sub->deleteLater();
        fillOptions(*menu);
    });
    options_->setMenu(menu);
    // Assistive technology reaches the two everyday items without opening the menu.
    menuAccessibility(*options_, ltext("Audio options"), std::nullopt, QString(),
                      {{ltext("Unused Only"), [this] { session_.preferences().set(projectpane::unusedOnlyKey, !unusedOnly()); }},
                       {ltext("Import Audio…"), [this] { session_.presentImportPanel(std::nullopt); }}});
    audioHeader_->setTrailing(options_);
    stack->addWidget(audioHeader_);
    audioBody_ = new QWidget(content);
    audioColumn_ = new QVBoxLayout(audioBody_);
    audioColumn_->setContentsMargins(0, 0, 0, 0);
    audioColumn_->setSpacing(1);
    sources_ = new PaneRowList(audioBody_);
    sources_->setObjectName(QStringLiteral("sourceList"));
    sources_->setBind([this](PaneRow& row, int index) { bindSource(row, index); });
    audioColumn_->addWidget(sources_);
    stack->addWidget(audioBody_);
    stack->addStretch(1);
    scroll->setWidget(content);
    // The scroll view would fill its content with the window colour; the pane's ground shows.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(&session, &Session::stateChanged, this, [this] {
        regroup();
        rebuild();
    });
    connect(&session, &Session::selectionChanged, this, &ProjectPane::rebuildTracks);
    connect(&session, &Session::trackColorsChanged, this, &ProjectPane::rebuildTracks);
    connect(&session.preferences(), &Preferences::changed, this, [this](const std::string& key) {
        if (key == tracksOpenKey) rebuildTracks();
        else if (key == sortKey || key == unusedOnlyKey || key == audioOpenKey) rebuildAudio();
    });
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, &ProjectPane::rebuild);
    regroup();
    rebuild();
}

std::string ProjectPane::audioSortText() const {
    return session_.preferences().text(projectpane::sortKey).value_or("added");
}
bool ProjectPane::unusedOnly() const {
    return session_.preferences().optionalBoolean(projectpane::unusedOnlyKey).value_or(false);
}
bool ProjectPane::audioOpen() const {
    return session_.preferences().optionalBoolean(projectpane::audioOpenKey).value_or(true);
}
bool ProjectPane::tracksOpen() const {
    return session_.preferences().optionalBoolean(projectpane::tracksOpenKey).value_or(true);
}

void ProjectPane::setSearch(const QString& search) {
    if (search == search_) return;
    search_ = search;
    if (searchField_->text() != search) searchField_->setText(search);
    rebuild();
}

void ProjectPane::regroup() { groups_ = trackGroups(session_.state()); }

void ProjectPane::rebuild() {
    rebuildTracks();
    rebuildAudio();
}

void ProjectPane::rebuildTracks() {
    using namespace projectpane;
    const ProjectState& state = session_.state();
    const auto& tracks = state.tracks.notes();
    tracksHeader_->setCount(static_cast<long long>(tracks.size()));
    const bool open = tracksOpen() || !search_.isEmpty();
    tracksHeader_->setOpen(open);
    trackRows_.clear();
    while (QLayoutItem* item = tracksColumn_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    tracksBody_->setVisible(open);
    if (!open) return;
    if (tracks.empty()) {
        auto* empty = plainLabel(ltext("No tracks yet. Drag an instrument from Devices, or a sound from Sounds, onto "
                                       "the arrangement."),
                                 controlFont(11), colors().dim, tracksBody_);
        empty->setObjectName(QStringLiteral("noTracks"));
        empty->setWordWrap(true);
        empty->setContentsMargins(14, 6, 14, 6);
        tracksColumn_->addWidget(empty);
    }
    for (const auto& match : matchingTracks(groups_, search_)) {
        std::vector<Processor> shown;
        for (const auto index : match.shown) shown.push_back(match.group->devices[index]);
        auto* row = new TrackDevicesRow(*this, match.group->track, match.group->devices, std::move(shown), tracksBody_);
        tracksColumn_->addWidget(row);
        trackRows_.emplace_back(match.group->track.id, row);
    }
}

void ProjectPane::rebuildAudio() {
    using namespace projectpane;
    const ProjectState& state = session_.state();
    const auto& pool = state.sources.notes();
    const auto& unused = session_.clips().unusedSources();
    const bool onlyUnused = unusedOnly();
    audioHeader_->setCount(static_cast<long long>(pool.size()));
    const bool open = audioOpen() || !search_.isEmpty();
    audioHeader_->setOpen(open);
    const auto& p = colors();
    options_->setIcon(QIcon(SymbolImages::image(QStringLiteral("line.3.horizontal.decrease.circle"), 12,
                                                paletteColor(onlyUnused ? p.accent : p.muted), devicePixelRatioF())));
    if (audioMessage_ != nullptr) {
        audioMessage_->hide();
        audioMessage_->deleteLater();
        audioMessage_ = nullptr;
    }
    if (footer_ != nullptr) {
        footer_->hide();
        footer_->deleteLater();
        footer_ = nullptr;
    }
    audioBody_->setVisible(open);
    listed_ = open ? sortedSources(state, unused, search_, audioSortText(), onlyUnused) : std::vector<AudioSource>{};
    std::unordered_set<std::string_view> unusedIDs;
    for (const auto& source : unused) unusedIDs.insert(source.id);
    listedUnused_.clear();
    listedUses_.clear();
    const auto counts = useCounts(state);
    std::vector<PaneRow::Fields> rows;
    rows.reserve(listed_.size());
    for (const auto& source : listed_) {
        const bool isUnused = unusedIDs.contains(source.id);
        const auto found = counts.find(source.id);
        const int uses = found == counts.end() ? 0 : found->second;
        listedUnused_.push_back(isUnused);
        listedUses_[source.id] = uses;
        PaneRow::Fields fields;
        fields.symbol = QStringLiteral("waveform");
        fields.tint = PaneTint::audio;
        fields.title = sourceName(source.path);
        fields.detail = sourceDetail(isUnused, uses, source.frameCount);
        fields.dimmed = isUnused;
        fields.truncation = Qt::ElideMiddle;
        rows.push_back(std::move(fields));
    }
    sources_->setRows(std::move(rows));
    if (!open) return;

    if (pool.empty()) {
        // The drop hint: a dashed box with the symbol and the formats.
        class DropHint final : public QWidget {
        public:
            explicit DropHint(QWidget* parent) : QWidget(parent) {
                auto* box = new QVBoxLayout(this);
                box->setContentsMargins(22, 12, 22, 12);
                box->setSpacing(6);
                auto* symbol = new QLabel(this);
                symbol->setPixmap(SymbolImages::image(QStringLiteral("tray.and.arrow.down"), 18,
                                                      paletteColor(colors().dim), devicePixelRatioF()));
                box->addWidget(symbol);
                auto* text = plainLabel(ltext("Drop audio here or onto the arrangement. WAV, AIFF, MP3, AAC, FLAC and more."),
                                        controlFont(11), colors().dim, this);
                text->setObjectName(QStringLiteral("dropHint"));
                text->setWordWrap(true);
                box->addWidget(text);
            }

        protected:
            void paintEvent(QPaintEvent*) override {
                QPainter painter(this);
                painter.setRenderHint(QPainter::Antialiasing);
                const auto& p = colors();
                QPen pen(paletteColor(p.hairlineBase, p.isDark ? 0.13 : 0.16), 1);
                pen.setDashPattern({3, 3});
                painter.setPen(pen);
                painter.drawRoundedRect(QRectF(rect()).adjusted(10.5, 0.5, -10.5, -0.5), 5, 5);
            }
        };
        audioMessage_ = new DropHint(audioBody_);
        audioColumn_->insertWidget(0, audioMessage_);
    } else if (listed_.empty()) {
        auto* label = plainLabel(ltext(onlyUnused ? "Every sound is in use." : "Nothing matches."), controlFont(11),
                                 p.dim, audioBody_);
        label->setObjectName(QStringLiteral("audioMessage"));
        label->setContentsMargins(14, 4, 14, 4);
        audioMessage_ = label;
        audioColumn_->insertWidget(0, audioMessage_);
    }
    if (!unused.empty() && !onlyUnused) {
        auto* button = new QPushButton(footerText(unused.size()), audioBody_);
        button->setObjectName(QStringLiteral("removeUnusedFooter"));
        button->setFlat(true);
        button->setFont(controlFont(10.5));
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 4px 14px 0 14px; color: %1; }")
                                  .arg(paletteColor(p.dim).name(QColor::HexArgb)));
        Explained::attach(button, explained(ltext("Take audio no clip or sampler uses out of the project (undoable)")));
        connect(button, &QPushButton::clicked, this, [this] { confirmRemoving(session_.clips().unusedSources()); });
        footer_ = button;
        audioColumn_->addWidget(footer_);
    }
}

QString ProjectPane::audioMessage() const {
    if (audioMessage_ == nullptr) return {};
    if (auto* label = qobject_cast<QLabel*>(audioMessage_)) return label->text();
    if (auto* hint = audioMessage_->findChild<QLabel*>(QStringLiteral("dropHint"))) return hint->text();
    return {};
}

void ProjectPane::bindSource(PaneRow& row, int index) {
    using namespace projectpane;
    const AudioSource source = listed_.at(std::size_t(index));
    const bool isUnused = listedUnused_.at(std::size_t(index));
    const int uses = listedUses_[source.id];
    QPointer<ProjectPane> pane(this);
    auto& gestures = RowGestures::of(row);
    gestures.click = nullptr;
    gestures.drag = [pane, source](QWidget& dragged) {
        if (pane) pane->dragSource(dragged, source);
    };
    gestures.menu = [pane, source, isUnused](QMenu& menu) {
        if (pane) pane->fillSourceMenu(menu, source, isUnused);
    };
    const auto entry = explained(sourceName(source.path), sourceExplanation(isUnused, uses));
    if (auto* explainedRow = row.findChild<Explained*>(QString(), Qt::FindDirectChildrenOnly))
        explainedRow->setEntry(entry);
    else
        Explained::attach(&row, entry);
}

void ProjectPane::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), paletteColor(projectpane::colors().surface));
}

// ---------------------------------------------------------------- actions

void ProjectPane::confirmRemoving(const std::vector<AudioSource>& given) {
    using namespace projectpane;
    if (given.empty()) return;
    const std::vector<AudioSource> sources = given; // the caller's list may be the session's cache
    Prompter::Choice choice;
    if (sources.size() == 1) {
        choice.title = withName("Remove “%@” from the project?", sourceName(sources.front().path)).toStdString();
        choice.message = localized("No clip or sampler uses it. The file stays on disk, and you can undo this.");
    } else {
        choice.title = countedText("Remove %lld unused sounds from the project?", sources.size()).toStdString();
        choice.message = localized("No clip or sampler uses them. The files stay on disk, and you can undo this.");
    }
    choice.buttons = {localized("Remove"), localized("Cancel")};
    QPointer<Session> guard(&session_);
    if (session_.prompter().choose(choice) != 0 || !guard) return;
    std::vector<std::string> ids;
    ids.reserve(sources.size());
    for (const auto& source : sources) ids.push_back(source.id);
    guard->clips().removeSources(ids);
}

void ProjectPane::fillOptions(QMenu& menu) {
    using namespace projectpane;
    QMenu* sort = menu.addMenu(ltext("Sort"));
    const auto current = audioSort(audioSortText());
    for (AudioSort each : allSorts) {
        QAction* action = sort->addAction(title(each));
        action->setCheckable(true);
        action->setChecked(current == each);
        connect(action, &QAction::triggered, this,
                [this, each] { session_.preferences().set(sortKey, rawValue(each)); });
    }
    QAction* unusedOnlyAction = menu.addAction(ltext("Unused Only"));
    unusedOnlyAction->setCheckable(true);
    unusedOnlyAction->setChecked(unusedOnly());
    connect(unusedOnlyAction, &QAction::triggered, this,
            [this] { session_.preferences().set(unusedOnlyKey, !unusedOnly()); });
    menu.addSeparator();
    const std::size_t count = session_.clips().unusedSources().size();
    QAction* removeAll = menu.addAction(removeAllTitle(count));
    removeAll->setEnabled(count > 0);
    connect(removeAll, &QAction::triggered, this, [this] { confirmRemoving(session_.clips().unusedSources()); });
    menu.addSeparator();
    QAction* import = menu.addAction(ltext("Import Audio…"));
    connect(import, &QAction::triggered, this, [this] { session_.presentImportPanel(std::nullopt); });
}

void ProjectPane::fillSourceMenu(QMenu& menu, const AudioSource& source, bool unused) {
    using namespace projectpane;
    QPointer<Session> guard(&session_);
    const std::string id = source.id;
    connect(menu.addAction(ltext("Place at Playhead")), &QAction::triggered, this, [guard, id] {
        if (!guard) return;
        std::optional<std::string> target;
        if (const auto primary = guard->primaryTrack();
            primary && primary->kind != TrackKind::bus && !(primary->input.notes && primary->input.audio == AudioInput::none))
            target = primary->id;
        guard->placeSource(id, std::nullopt, target, guard->transportClock().position());
    });
    connect(menu.addAction(ltext("Send to Sampler")), &QAction::triggered, this, [guard, id] {
        if (guard) (void)guard->devices().sendToSampler(id, std::nullopt);
    });
    if (const auto instrumentTrack = session_.devices().instrumentTrack()) {
        if (const auto sampler = session_.tracks().sampler(instrumentTrack->id)) {
            QAction* add = menu.addAction(menuText(withName("Add to “%@” Sampler", qtext(instrumentTrack->name))));
            connect(add, &QAction::triggered, this, [guard, samplerID = sampler->id, id] {
                if (guard) guard->devices().addSamplerZone(samplerID, id);
            });
        }
    }
    menu.addSeparator();
    connect(menu.addAction(ltext("Show in File Manager")), &QAction::triggered, this, [path = source.path] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(revealFolder(path)));
    });
    QAction* remove = menu.addAction(ltext("Remove from Project…"));
    remove->setEnabled(unused);
    connect(remove, &QAction::triggered, this, [this, source] { confirmRemoving({source}); });
}

void ProjectPane::fillDeviceMenu(QMenu& menu, const Processor& device) {
    using namespace projectpane;
    QPointer<Session> guard(&session_);
    connect(menu.addAction(ltext("Open")), &QAction::triggered, this, [guard, id = device.id] {
        if (guard) guard->devices().openPlugin(id);
    });
    connect(menu.addAction(ltext(device.bypassed ? "Turn On" : "Bypass")), &QAction::triggered, this,
            [this, device] { toggleBypass(device); });
    if (device.plugin && device.plugin->starts_with("stock:"))
        connect(menu.addAction(ltext("Open in the Manual")), &QAction::triggered, this, [guard, name = device.name] {
            if (guard) Manual::open(manualPage(name), guard.data());
        });
    menu.addSeparator();
    connect(menu.addAction(ltext("Remove…")), &QAction::triggered, this, [guard, device] {
        if (guard) guard->devices().removeProcessor(device, true);
    });
}

void ProjectPane::toggleBypass(const Processor& device) { session_.toggleBypass(device); }

bool ProjectPane::dropDevice(const QMimeData& data, const std::string& trackID) {
    if (!DeviceDrag::current() || !data.hasText()) return false;
    // The text is at hand here: it is read at once, and only a text that names a device or an
    // instrument is taken.
    const auto payload = DeviceDrag::parse(data.text().toStdString());
    DeviceDrag::current().reset();
    if (!payload) return false;
    return session_.devices().add(*payload, trackID);
}

Qt::DropAction ProjectPane::dragSource(QWidget& row, const AudioSource& source, const DragExec& exec) {
    // A device drag left pending would make a drop target take this drag for one.
    DeviceDrag::current().reset();
    QDrag drag(&row);
    auto* data = new QMimeData;
    data->setText(sourceDragText(source));
    drag.setMimeData(data);
    return exec ? exec(drag) : drag.exec(Qt::CopyAction);
}

} // namespace quorl::studio
