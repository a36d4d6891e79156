#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "studio/ui/controls/knob/KnobTaper.h"

class QLabel;

namespace quorl::studio {

class LiveParameter;
class PluginModel;
class Session;

// The on/off pill of a boolean tile: "ON" on the accent capsule, "OFF" on the well. Assistive
// technology reads it as a check box with the value "On" or "Off".
class TogglePill final : public QAbstractButton {
    Q_OBJECT
public:
    TogglePill(QString name, QString hint, QWidget* parent = nullptr);
    void setOn(bool on);
    bool on() const { return on_; }
    const QString& hint() const { return hint_; }
    QSize sizeHint() const override { return {44, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
    QString hint_;
};

// The generic editor of a plug-in without one of its own: a scrolling column of cards, one per
// parameter group in the order groups first appear, each a grid of tiles (a knob, a pill or a
// value menu per parameter). Tiles are made only as their rows scroll into view, so plug-ins
// with thousands of parameters open at once.
class PluginParameterPanel final : public QScrollArea {
    Q_OBJECT
public:
    PluginParameterPanel(Session& session, std::string processorID, QWidget* parent = nullptr);
    ~PluginParameterPanel() override;
    const std::string processorID;

    using Group = std::pair<std::string, std::vector<const LiveParameter*>>;
    // The model's parameters by group, each in model order, groups in order of first appearance.
    static std::vector<Group> groups(const PluginModel& model);
    // Grid columns for a width: as many 78-point columns 8 apart as fit, at least one.
    static int columns(double width);
    static KnobTaper taper(const LiveParameter& parameter);
    static bool bipolar(const LiveParameter& parameter);
    static QString hoverText(const LiveParameter& parameter);
    // What a tile is made of.
    enum class TileKind { toggle, menu, knob, empty };
    static TileKind tileKind(const LiveParameter& parameter);

    static constexpr int tileHeight = 86;
    static constexpr int rowSpacing = 10;

    // The tiles made so far, of every card.
    int tilesMade() const;
    // The tile of a parameter when it has been made.
    QWidget* tile(std::uint64_t address) const;
    QLabel* emptyNote() const { return empty_; }
    // Sends a value for a parameter, as its tile does.
    void change(const LiveParameter& parameter, double value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Card;
    void build();
    void layoutCards();
    void materialize();
    Session& session_;
    const PluginModel* model_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<Card*> cards_;
    QLabel* empty_ = nullptr;
    QMetaObject::Connection modelWatch_;
};

} // namespace quorl::studio
