/*
 * Shows a device's presets as a drop-down button and loads the one picked. Opening builds a fresh
 * menu from the session's preset list, grouped into submenus by category, and a pick goes through
 * choose() to the session. A successful load schedules a refresh on the StockControl, whose
 * refreshed signal leads to reread(), where the label is set. Size hint and painting use the same
 * unscaled measures, so a change to one has to be matched in the other.
 */
#include "studio/ui/devices/kit/StockPresetMenu.h"

#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <map>

namespace quorl::studio {

namespace stockpresets {

// Unscaled units: sizeHint() converts them to pixels, paintEvent() scales the painter instead.
constexpr double symbolPoints = 10.5, titlePoints = 11.5, spacing = 5;
constexpr const char* symbolName = "square.stack.3d.down.right";

// Takes the length from the view, which need not end in a zero byte. Callers cut names at a slash,
// a single byte in UTF-8, so a cut never splits a letter.
QString trimmed(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed(); }

// Names are plain text in menus: an ampersand would otherwise mark a shortcut.
QString menuText(QString title) { return title.replace(QLatin1Char('&'), QStringLiteral("&&")); }

void fill(QMenu& menu, const std::vector<PresetMenuItem>& items, const std::function<void(const PluginPreset&)>& choose) {
    for (const PresetMenuItem& item : items) {
        if (!item.preset) {
            QMenu* sub = menu.addMenu(menuText(item.title));
            fill(*sub, item.children, choose);
            continue;
        }
        QAction* action = menu.addAction(menuText(item.title));
        // Copied because openMenu() passes a temporary model that is gone soon after fill()
        // returns, while the menu stays open and triggers the action later.
        const PluginPreset preset = *item.preset;
        QObject::connect(action, &QAction::triggered, &menu, [choose, preset] { choose(preset); });
    }
}

} // namespace stockpresets

using namespace stockpresets;

std::vector<PresetMenuItem> presetMenuModel(const std::vector<PluginPreset>& presets) {
    // Groups by category in order of first appearance; the empty category is a group too, so
    // the presets without one sit where the first of them stood.
    std::vector<std::pair<QString, std::vector<PresetMenuItem>>> groups;
    // Maps a category to its position in groups; a position stays valid when the vector grows,
    // where a pointer or reference might not.
    std::map<QString, std::size_t> index;
    for (const PluginPreset& preset : presets) {
        const std::string& name = preset.name;
        QString category, title = QString::fromStdString(name);
        // The test wants spaces around a slash, but the cut is at the first slash of all: "A/B /
        // C" gives category "A" and title "B / C", while "A/B" stays whole without a category.
        if (name.find(" / ") != std::string::npos) {
            const auto slash = name.find('/');
            category = trimmed(std::string_view(name).substr(0, slash));
            title = trimmed(std::string_view(name).substr(slash + 1));
        }
        auto found = index.find(category);
        if (found == index.end()) {
            found = index.emplace(category, groups.size()).first;
            groups.push_back({category, {}});
        }
        groups[found->second].second.push_back({title, preset, {}});
    }
    // With "Bass / Sub", "Init", "Bass / Reese" and "Lead" the result is a Bass submenu holding
    // Sub and Reese, then Init and Lead directly in the menu.
    std::vector<PresetMenuItem> out;
    for (auto& [category, items] : groups) {
        if (category.isEmpty())
            out.insert(out.end(), items.begin(), items.end());
        else
            out.push_back({category, std::nullopt, std::move(items)});
    }
    return out;
}

QString presetLabel(const std::optional<std::string>& name) {
    if (!name) return QStringLiteral("Presets");
    const auto slash = name->find('/');
    return trimmed(slash == std::string::npos ? std::string_view(*name) : std::string_view(*name).substr(slash + 1));
}

StockPresetMenu::StockPresetMenu(Session& session, std::string processorID, QWidget* parent)
    : QAbstractButton(parent), session_(session), processorID_(std::move(processorID)),
      control_(new StockControl(session, processorID_, this)) {
    // Tab reaches the button, but a click on it leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    connect(control_, &StockControl::refreshed, this, [this] { reread(); });
    connect(this, &QAbstractButton::pressed, this, [this] { openMenu(); });
    Explained::attach(this, explained(QStringLiteral("Factory presets")));
    reread();
}

std::vector<PresetMenuItem> StockPresetMenu::model() const {
    return presetMenuModel(session_.plugins().presets(processorID_));
}

void StockPresetMenu::choose(const PluginPreset& preset) {
    if (!session_.devices().loadPluginPreset(processorID_, preset)) {
        // Nothing changed; say so rather than leave the user guessing.
        session_.show("Couldn't load the preset", Notice::Tone::warning);
        return;
    }
    // The label is not set here; it follows when the control reports its refresh.
    control_->scheduleRefresh();
}

void StockPresetMenu::openMenu() {
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<StockPresetMenu> self(this);
    fill(*menu, model(), [self](const PluginPreset& preset) {
        if (self != nullptr) self->choose(preset);
    });
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void StockPresetMenu::reread() {
    std::optional<std::string> name;
    // A name held by the live model wins; the session's answer is the fallback when there is no
    // model or it has no name.
    if (const PluginModel* live = control_->model(); live != nullptr && live->presetName()) name = live->presetName();
    else name = session_.plugins().currentPresetName(processorID_);
    const QString label = presetLabel(name);
    // Spares the layout and the repaint on refreshes that did not change the preset.
    if (label == text()) return;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

QSize StockPresetMenu::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    // Measured in the weight that paintEvent() draws with and rounded up, so the last letter is
    // not cut off by a fraction.
    const double title = QFontMetricsF(controlFont(titlePoints, QFont::Medium)).horizontalAdvance(text());
    const double high = std::max(SymbolImages::side(symbolPoints), QFontMetricsF(controlFont(titlePoints)).height());
    return {m.pixels(SymbolImages::side(symbolPoints) + spacing + std::ceil(title)), m.pixels(high)};
}

bool StockPresetMenu::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) {
        updateGeometry();
        update();
        return true;
    }
    return QAbstractButton::event(event);
}

void StockPresetMenu::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    // The painter is scaled, so pixel sizes are divided back: at scale 2 a height of 40 pixels is
    // 20 units here.
    const double side = SymbolImages::side(symbolPoints), high = height() / s;
    SymbolImages::draw(painter, QPointF(side / 2, high / 2), QString::fromLatin1(symbolName), symbolPoints, colors.silver);
    painter.setFont(controlFont(titlePoints, QFont::Medium));
    painter.setPen(colors.silver);
    painter.drawText(QRectF(side + spacing, 0, width() / s - side - spacing, high), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

} // namespace quorl::studio
