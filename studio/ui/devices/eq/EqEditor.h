#pragma once

#include <QAbstractButton>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "studio/ui/devices/kit/StockEditorBase.h"

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QToolButton;

namespace quorl::studio {

class EqGraphView;
class EqSelection;
class StockHeader;
class StockKnob;
class StockSegments;

// One of the header's range buttons: its number, highlighted while it is the graph's range.
class EqRangeButton final : public QAbstractButton {
    Q_OBJECT
public:
    EqRangeButton(double range, QWidget* parent = nullptr);
    const double range;
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool highlighted_ = false;
};

// The settings and knobs of one band in the strip; made for a band, its shape-dependent parts
// shown or hidden as the band's values change.
class EqBandPanel final : public QWidget {
    Q_OBJECT
public:
    EqBandPanel(StockControl& control, EqSelection& selection, int band, QWidget* parent = nullptr);
    const int band;
    QAbstractButton* stateButton() const { return state_; }
    QAbstractButton* removeButton() const { return remove_; }
    StockSegments* shapeSegments() const { return shape_; }
    QToolButton* slopeMenu() const { return slope_; }
    QToolButton* placementMenu() const { return place_; }
    StockKnob* frequencyKnob() const { return freq_; }
    StockKnob* gainKnob() const { return gain_; }
    StockKnob* qKnob() const { return q_; }
    // Follows the band's values: state title, which knobs and menus show, the Q title.
    void reread();
    // The knobs below the settings rather than beside them.
    void setStacked(bool stacked);
    bool stacked() const { return stacked_; }
    // The width of the one-row arrangement.
    int wideWidth() const;

private:
    StockControl& control_;
    EqSelection& selection_;
    QAbstractButton* state_;
    QAbstractButton* remove_;
    StockSegments* shape_;
    QToolButton* slope_;
    QToolButton* place_;
    StockKnob* freq_;
    StockKnob* gain_;
    StockKnob* q_ = nullptr;
    StockKnob* resonance_ = nullptr;
    QBoxLayout* line_;
    QLayout* settings_ = nullptr;
    QHBoxLayout* knobs_;
    bool stacked_ = false;
};

// The equaliser's editor: the header with the analyzer source and the graph's range, the
// response graph, and the strip with the selected band's settings beside the gain scale and
// output knobs.
class EqEditor final : public StockEditorBase {
    Q_OBJECT
public:
    EqEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    ~EqEditor() override;

    static const std::vector<QString>& shapes();
    static const std::vector<QString>& slopes();
    static const std::vector<QString>& places();

    EqSelection& selection() const { return *selection_; }
    EqGraphView* graph() const { return graph_; }
    StockHeader* header() const { return header_; }
    StockSegments* analyzerSegments() const { return analyzer_; }
    const std::vector<EqRangeButton*>& rangeButtons() const { return rangeButtons_; }
    // The band panel shown, or null while the hint shows.
    EqBandPanel* bandPanel() const;
    QWidget* hint() const { return hint_; }
    StockKnob* scaleKnob() const { return scale_; }
    StockKnob* outputKnob() const { return output_; }
    std::vector<std::string> keys() const override;
    QSize sizeHint() const override;
    // Whether the strip is stacked: the window is narrower than the one-row strip needs.
    bool stacked() const { return stacked_; }
    int wideWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followSelection();
    void followValues();
    void arrange();
    bool stacked_ = false;

    EqSelection* selection_;
    StockHeader* header_;
    StockSegments* analyzer_;
    std::vector<EqRangeButton*> rangeButtons_;
    EqGraphView* graph_;
    QWidget* strip_;
    QWidget* hint_;
    EqBandPanel* panel_ = nullptr;
    StockKnob* scale_;
    StockKnob* output_;
};

} // namespace quorl::studio
