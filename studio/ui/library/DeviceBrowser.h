#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "studio/model/placement/BuiltInInstrument.h"
#include "studio/model/library/DeviceCategory.h"
#include "studio/model/components/PluginComponent.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/controls/panes/PaneRow.h"

class QDrag;
class QListView;

namespace quorl::studio {

class PaneSearchField;
class Session;

namespace Manual {
// The manual's page of a built-in device: its full name without "Quorl ", lower-cased, cut
// into runs of letters and digits joined by "-", after "device-" ("Quorl Reverb" is
// "device-reverb").
std::string pageForDevice(std::string_view name);
} // namespace Manual

// The "Devices" tab of the library pane: every built-in instrument, effect and note effect and
// every offered plug-in, in the Instruments, Effects and Note Effects sections grouped by
// category, filtered by the search field, with the footer naming the track effects go on.
// A double-click adds the row's device, a drag carries it to any place that takes devices, the
// context menu loads it on a track or opens the manual page of a built-in one. It changes
// nothing itself: every addition is a session call. The rows are one flat list painted from
// their fields, since the plug-in list has no bound. Main thread only.
class DeviceBrowser final : public QWidget {
    Q_OBJECT
public:
    // One entry of the list: a built-in instrument or a device of the catalogue.
    struct Item {
        std::variant<BuiltInInstrument, PluginComponent> value;

        // "builtin:" and the raw value, or the device's identifier.
        std::string id() const;
        // The title; for a built-in device the name without a leading "Quorl ".
        std::string name() const;
        std::string maker() const;
        DeviceCategory category() const;
        const PluginComponent* component() const { return std::get_if<PluginComponent>(&value); }
        const BuiltInInstrument* instrument() const { return std::get_if<BuiltInInstrument>(&value); }
        friend bool operator==(const Item&, const Item&) = default;
    };

    // The entries of one section: the built-in instruments first for the instrument role, then
    // the offered devices of the role in the catalogue's order (built-in synthesisers left out,
    // they are listed as instruments already); kept when the search, as typed, is in the name,
    // the maker or the category's title ignoring case; sorted by name in natural order, ties
    // keeping that order.
    static std::vector<Item> items(PluginRole role, std::string_view search, const std::vector<PluginComponent>& offered);

    // The stored open flags of the sections.
    static constexpr const char* instrumentsOpenKey = "devices.instrumentsOpen";
    static constexpr const char* effectsOpenKey = "devices.effectsOpen";
    static constexpr const char* noteEffectsOpenKey = "devices.noteEffectsOpen";

    // One line of the flat list.
    struct Line {
        enum class Kind { section, heading, row, noMatch, hint };
        Kind kind = Kind::row;
        PluginRole role = PluginRole::effect; // section
        QString text;                         // section title, heading, the message lines
        long long count = 0;                  // section
        bool open = true;                     // section as shown
        std::optional<Item> item;             // row
    };

    // One item of a row's context menu; a divider has no title.
    struct MenuItem {
        QString title;
        std::function<void()> action;
        bool divider = false;
    };

    explicit DeviceBrowser(Session& session, QWidget* parent = nullptr);

    // The list as shown now, top to bottom.
    const std::vector<Line>& lines() const { return lines_; }
    QString search() const;
    void setSearch(const QString& text);
    const std::optional<std::string>& selected() const { return selected_; }
    QString footerText() const;

    // What the gestures on a row do.
    void activate(const Item& item);
    void select(const Item& item);
    std::vector<MenuItem> menu(const Item& item) const;
    // Starts the row's drag through the given loop (the platform's when empty).
    Qt::DropAction drag(const Item& item, const DeviceDrag::Exec& exec = {});
    // The header's click: writes the opposite of what it shows.
    void toggleSection(PluginRole role);
    // The hover explanation of a row: title and text.
    std::pair<QString, QString> explanation(const Item& item) const;
    // The row's look as the shared pane row draws it.
    static QString symbol(const Item& item);
    PaneRow::Fields fieldsOf(const Item& item) const;

    QListView* list() const;
    PaneSearchField* searchField() const { return search_; }
    // Replaces the platform's drag loop for the list's own drags (tests).
    DeviceDrag::Exec dragExec;
    // Replaces showing the context menu on screen (tests read `menu` instead).
    std::function<void(const std::vector<MenuItem>&, QPoint)> showMenu;

private:
    class Model;
    class Delegate;
    class View;
    friend class View;
    bool sectionOpen(PluginRole role) const;
    void rebuild();
    void refreshFooter();

    Session& session_;
    std::optional<std::string> selected_;
    PaneSearchField* search_ = nullptr;
    View* list_ = nullptr;
    Model* model_ = nullptr;
    QWidget* footer_ = nullptr;
    std::vector<Line> lines_;
};

} // namespace quorl::studio
