#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "studio/ui/devices/kit/EditorMetrics.h"

namespace quorl::studio {

class Explained;
class Knob;
class StockControl;

// The base of the kit's controls: bound to one parameter by key through the editor's
// `StockControl` (or to none, for a plain cell), it reads again on every refresh of the binding
// and repaints only what it shows differently. A control whose key the device lacks hides
// itself and takes no space, and shows again should the key appear. Main thread only.
class StockBound : public QWidget {
    Q_OBJECT
public:
    StockControl* control() const { return control_; }
    const std::string& key() const { return key_; }
    EditorMetrics metrics() const { return EditorMetrics::of(this); }
    // Whether the device has the key (always true for a plain cell).
    bool known() const;

protected:
    StockBound(StockControl* control, std::string key, QWidget* parent);
    // Reads the values again; called at the end of each derived constructor and per refresh.
    virtual void reread() {}
    // The editor's scale changed: sizes are measured again.
    virtual void rescale() {}
    bool event(QEvent* event) override;
    // Hides or shows the control as its key comes and goes.
    void followKey();
    // The title given, else the parameter's own.
    QString titleOr(const std::optional<QString>& title) const;

    StockControl* control_;
    std::string key_;

private:
    std::optional<bool> shownKnown_;
};

// The frame every cell shares: a control centred in a 76 × 38 area, the title and the value
// painted under it (hidden from accessibility: the control speaks for itself), 76 × 71 in all.
class StockCell : public StockBound {
    Q_OBJECT
public:
    StockCell(QString title, QString value, QWidget* control, QWidget* parent = nullptr);
    const QString& title() const { return title_; }
    const QString& valueText() const { return value_; }
    QWidget* cellControl() const { return cellControl_; }
    void setTitle(const QString& title);
    void setValueText(const QString& value);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // How often the cell painted; tests and the benchmark read it.
    int paints() const { return paints_; }

protected:
    StockCell(StockControl* control, std::string key, QWidget* parent);
    void setCellControl(QWidget* control);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void rescale() override;
    void placeControl();

private:
    QString title_, value_;
    QWidget* cellControl_ = nullptr;
    int paints_ = 0;
};

// A rotary knob in a cell: the shared `Knob` over the parameter's range, its value text the
// device's own, its reset the parameter's default; bipolar when the range spans zero.
class StockKnob final : public StockCell {
    Q_OBJECT
public:
    StockKnob(StockControl& control, std::string key, std::optional<QString> title = std::nullopt,
              double size = 34, std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);
    Knob* knob() const { return knob_; }

protected:
    void reread() override;
    void rescale() override;

private:
    void build();
    std::optional<QString> givenTitle_;
    double size_;
    std::optional<QColor> tint_;
    Knob* knob_ = nullptr;
};

// An on/off switch in a cell: on while the rounded value differs from the whole minimum;
// pressing it writes the maximum when off and the minimum when on.
class StockSwitch final : public StockCell {
    Q_OBJECT
public:
    StockSwitch(StockControl& control, std::string key, std::optional<QString> title = std::nullopt,
                QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void toggle();
    QString spokenName() const;
    QString description() const;

protected:
    void reread() override;

private:
    std::optional<QString> givenTitle_;
    bool on_ = false;
    bool shownOnce_ = false;
    Explained* explained_ = nullptr;
};

// A pop-up of named choices in a cell: item i writes `minimum` + i; the label shows the
// selected name, the rounded value less the whole minimum held to the list.
class StockChoice final : public StockCell {
    Q_OBJECT
public:
    StockChoice(StockControl& control, std::string key, std::optional<QString> title, std::vector<QString> names,
                QWidget* parent = nullptr);
    int selected() const { return selected_; }
    const std::vector<QString>& names() const { return names_; }
    QString selectedName() const;
    // Chooses item i, as the menu and its accessible items do.
    void choose(int index);
    // Opens the menu at the label.
    void openMenu();

protected:
    void reread() override;

private:
    void describe();
    std::optional<QString> givenTitle_;
    std::vector<QString> names_;
    int selected_ = -1;
    Explained* explained_ = nullptr;
};

// A small knob of diameter 24 with its title and value beside it, for dense rows.
class StockInlineKnob final : public StockBound {
    Q_OBJECT
public:
    StockInlineKnob(StockControl& control, std::string key, std::optional<QString> title = std::nullopt,
                    QWidget* parent = nullptr);
    Knob* knob() const { return knob_; }
    const QString& title() const { return title_; }
    const QString& valueText() const { return value_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void reread() override;
    void rescale() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    std::optional<QString> givenTitle_;
    QString title_, value_;
    Knob* knob_ = nullptr;
};

// A row of segment buttons, one per choice; button i writes `minimum` + i. The selection is not
// held to the list. A key the device lacks shows the first segment selected and writes nothing.
class StockSegments final : public StockBound {
    Q_OBJECT
public:
    StockSegments(StockControl& control, std::string key, std::vector<QString> names,
                  std::vector<QString> symbols = {}, QWidget* parent = nullptr);
    int selected() const { return selected_; }
    // The segment buttons, in order.
    const std::vector<QWidget*>& segments() const { return segments_; }
    // Whether segment i shows a symbol rather than its name.
    bool showsSymbol(int index) const;
    void choose(int index);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void reread() override;
    void rescale() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    std::vector<QString> names_, symbols_;
    std::vector<QWidget*> segments_;
    int selected_ = 0;
};

// A transparent cell that keeps a grid aligned.
class StockEmptyCell final : public QWidget {
    Q_OBJECT
public:
    explicit StockEmptyCell(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
};

} // namespace quorl::studio
