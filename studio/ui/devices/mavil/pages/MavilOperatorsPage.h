#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "studio/ui/devices/mavil/MavilCell.h"
#include "studio/ui/devices/mavil/MavilControls.h"

namespace quorl::studio {

// The selected operator (0 to 5), kept in the editor's own field: every view that shows it
// follows `changed`, and any of them may set it.
class MavilSelection final : public QObject {
    Q_OBJECT
public:
    explicit MavilSelection(int& storage, QObject* parent = nullptr) : QObject(parent), storage_(storage) {}
    int value() const { return storage_; }
    void set(int index);

signals:
    void changed(int index);

private:
    int& storage_;
};

// True when an operator's "on" rounds to something other than 0 (a missing key is off).
bool operatorOn(const StockControl* control, int op);

// The header of one operator's column: its badge, its wave (or "Off") and its on switch; a click
// selects it.
class MavilOperatorHeader final : public QAbstractButton {
    Q_OBJECT
public:
    MavilOperatorHeader(MavilContext& context, ParamWatch* watch, int op, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    // What stands beside the badge: the wave's text, or "Off".
    QString waveText() const;
    MavilToggle* toggle() const { return toggle_; }
    const int op;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    MavilContext& context_;
    MavilToggle* toggle_;
    bool selected_ = false;
};

// One cell of the operators' table: the selected column's background behind one child, dimmed
// while its operator is off (the child keeps taking input).
class MavilTableCell final : public QWidget {
    Q_OBJECT
public:
    // A filling cell gives its content the whole cell but for 6 × z of padding; any other
    // centres it at its own size.
    MavilTableCell(MavilContext& context, QWidget* content, bool fill, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    // The row's line over the cell's bottom edge, drawn over the selected background too.
    void setUnderline(bool underline) { underline_ = underline; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    MavilContext& context_;
    QWidget* content_;
    bool fill_;
    bool selected_ = false;
    bool underline_ = false;

signals:
    void clicked();
};

// The six operators side by side: a header row, seven parameter rows and their envelopes.
class MavilOperatorsPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowCount = 7;
    static const std::array<const char*, rowCount> rowTitles;

    MavilOperatorsPage(MavilContext& context, ParamWatch* watch, MavilSelection& selection, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    MavilOperatorHeader* header(int op) const { return headers_[std::size_t(op)]; }
    // The cell of parameter row `row` (0 for "Wave" … 6 for "Release") of operator `op`.
    MavilTableCell* cell(int row, int op) const { return cells_[std::size_t(row)][std::size_t(op)]; }
    MavilTableCell* envelopeCell(int op) const { return envelopes_[std::size_t(op)]; }
    EnvelopeThumbnail* thumbnail(int op) const;
    // The opacity operator `op`'s parameter cells are drawn at.
    double columnOpacity(int op) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    void follow(int op);
    void showSelection(int selected);
    double columnWidth() const;
    MavilContext& context_;
    MavilSelection& selection_;
    std::array<MavilOperatorHeader*, 6> headers_{};
    std::array<std::array<MavilTableCell*, 6>, rowCount> cells_{};
    std::array<MavilTableCell*, 6> envelopes_{};
};

// The selected operator's every parameter: the operator tiles and its switch, then eighteen
// rows in one column or two.
class MavilInspector final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowCount = 18;
    MavilInspector(MavilContext& context, ParamWatch* watch, MavilSelection& selection, int columns,
                   QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Its column is fixed in width; a vertical scroll bar takes its share of it.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

    // The rows in order as shown now (the second is "Ratio" or "Frequency").
    std::vector<MavilRow*> rows() const;
    // The rows of column 0 or 1.
    std::vector<MavilRow*> column(int index) const;
    MavilToggle* operatorSwitch() const { return switch_; }
    QAbstractButton* tile(int op) const { return tiles_[std::size_t(op)]; }
    bool fixedShown() const;
    int columns() const { return columns_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Row {
        MavilRow* row;
        MavilBound* control;
        std::string name;
    };
    void select(int op);
    void showFixed();
    void place();
    MavilContext& context_;
    ParamWatch* watch_;
    MavilSelection& selection_;
    int columns_;
    int op_ = -1;
    std::array<QAbstractButton*, 6> tiles_{};
    MavilToggle* switch_ = nullptr;
    std::vector<Row> rows_; // the nineteen: row 2 twice, ratio then frequency
};

} // namespace quorl::studio
