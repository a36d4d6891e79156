#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class Session;
class StockControl;
class ToolButton;
struct Processor;

// A chip that opens a menu of names: the selected name on a well; item i writes the plain
// value i. Speaks as a pop-up menu named by its hover text.
class ArpChip final : public QAbstractButton {
    Q_OBJECT
public:
    ArpChip(StockControl& control, std::string key, std::vector<QString> names, QString help,
            QWidget* parent = nullptr);
    // The plain value rounded half away from zero, held to the names.
    int selected() const;
    QString selectedName() const;
    void choose(int index);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();
    StockControl& control_;
    std::string key_;
    std::vector<QString> names_;
    QString help_;
};

// The round power button of the card: the tint while the device plays, grey while it is off.
class ArpPowerButton final : public QAbstractButton {
    Q_OBJECT
public:
    ArpPowerButton(bool on, QColor tint, QWidget* parent = nullptr);
    bool on() const { return on_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
    QColor tint_;
};

// The sampler panel's card for the track's arpeggiator: "Add Arp" while the track has none;
// else its steps, pattern and rate chips, latch and three knobs, and at the title row the
// window and power buttons. Adding and switching it off or on are undoable steps of the
// session; everything else is a parameter write. Read again whenever the session's state or
// open windows change. Main thread only.
class SamplerArpSection final : public QWidget {
    Q_OBJECT
public:
    SamplerArpSection(Session& session, std::string trackID, QColor tint, QWidget* parent = nullptr);
    ~SamplerArpSection() override;

    static constexpr const char* identifier = "stock:note-effect:arp";

    // The first arpeggiator of the track in the project's processor order.
    std::optional<Processor> arp() const;
    // Adds the built-in arpeggiator ahead of the sampler, without opening its window.
    void add();

    // What the card shows now (for the panel and its tests).
    QWidget* accessory() const { return accessory_; }
    QWidget* content() const { return content_; }
    QAbstractButton* addButton() const { return addButton_; }
    ToolButton* windowButton() const { return windowButton_; }
    ArpPowerButton* powerButton() const { return powerButton_; }
    QAbstractButton* latchButton() const { return latch_; }
    ArpChip* chip(const std::string& key) const;
    StockControl* control() const { return control_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* buildAccessory(const std::optional<Processor>& arp);
    QWidget* chipMenu(StockControl& control, const std::string& key, const std::vector<QString>& names,
                      const QString& help);
    QWidget* knob(StockControl& control, const std::string& key, const QString& title);
    void togglePower(const Processor& arp);

    Session& session_;
    std::string trackID_;
    QColor tint_;
    bool pending_ = false;
    QWidget* titleRow_ = nullptr;
    QWidget* accessory_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* addButton_ = nullptr;
    ToolButton* windowButton_ = nullptr;
    ArpPowerButton* powerButton_ = nullptr;
    QAbstractButton* latch_ = nullptr;
    std::vector<ArpChip*> chips_;
    StockControl* control_ = nullptr;
};

} // namespace quorl::studio
