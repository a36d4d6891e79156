#pragma once

#include <QPushButton>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "studio/model/components/PluginComponent.h"

class QMenu;

namespace quorl::studio {

class Session;

// One line of an instrument menu, kept apart from the QMenu that shows it so the same lines
// feed the menu, its accessible form and the tests. A title line names the section below it;
// a submenu has children (possibly none); a divider has no title.
struct InstrumentMenuEntry {
    enum class Kind { item, title, submenu, divider };
    Kind kind = Kind::item;
    QString title;
    std::function<void()> action; // items only
    std::vector<InstrumentMenuEntry> children;

    static InstrumentMenuEntry item(QString title, std::function<void()> action) {
        return {Kind::item, std::move(title), std::move(action), {}};
    }
    static InstrumentMenuEntry heading(QString title) { return {Kind::title, std::move(title), {}, {}}; }
    static InstrumentMenuEntry submenu(QString title, std::vector<InstrumentMenuEntry> children) {
        return {Kind::submenu, std::move(title), {}, std::move(children)};
    }
    static InstrumentMenuEntry divider() { return {Kind::divider, {}, {}, {}}; }
};

// The instruments grouped by maker: groups in the order of the maker's first instrument,
// then sorted by maker name with the natural comparison (case does not count, digit runs by
// value) in a stable sort; inside a group the list's own order.
using MakerGroup = std::pair<std::string, std::vector<PluginComponent>>;
std::vector<MakerGroup> instrumentsByMaker(const std::vector<PluginComponent>& instruments);

// Fills `menu` with the entries: names shown literally, title lines greyed.
void fillInstrumentMenu(QMenu& menu, const std::vector<InstrumentMenuEntry>& entries);
// The entries that run something, depth first: what assistive technology lists.
std::vector<std::pair<QString, std::function<void()>>> instrumentMenuActions(
    const std::vector<InstrumentMenuEntry>& entries);

// The chip that adds an instrument to one track: "Add Instrument" and a chevron. Its menu is
// built afresh from the catalog each time it opens; the same lines are its accessible menu
// (label "Add Instrument", no value, no hint). Main thread only.
class AddInstrumentMenu final : public QPushButton {
    Q_OBJECT
public:
    AddInstrumentMenu(Session& session, std::string trackID, bool prominent, QWidget* parent = nullptr);

    const std::string trackID;
    const bool prominent;

    // The menu's lines over a catalog's instruments: the "Quorl" section with the built-in
    // instruments (never the keys, which a track plays without a device), then, when any
    // plug-in instrument is offered, the "Plug-ins" section with one submenu per maker.
    static std::vector<InstrumentMenuEntry> items(Session& session, const std::string& trackID,
                                                  const std::vector<PluginComponent>& instruments);
    // Over the catalog as it is now.
    std::vector<InstrumentMenuEntry> items() const;
    // The menu as it pops up; the caller owns it.
    QMenu* makeMenu() const;
    // Reads the catalog again into the accessible form.
    void refreshAccessibility();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present();
    Session& session_;
};

} // namespace quorl::studio
