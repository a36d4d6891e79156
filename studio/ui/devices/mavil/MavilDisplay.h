#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "studio/ui/devices/mavil/MavilTab.h"
#include "studio/ui/devices/mavil/live/MavilLiveMath.h"

class QLabel;
class QMenu;

namespace quorl::studio {

class EnvelopeEditorView;
class ExplorePadView;
class MavilContext;
class Mavil2Editor;
class MavilLiveView;
class VardelGraphView;

// A button that shows one symbol of the studio's set over the editor's field face.
class MavilSymbolButton final : public QAbstractButton {
    Q_OBJECT
public:
    MavilSymbolButton(MavilContext& context, QString symbol, double points, QSizeF box, bool face,
                      QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QString symbol;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MavilContext& context_;
    double points_;
    QSizeF box_;
    bool face_;
};

// The display area at the top left of the editor: view tabs and the view's hint over the view
// stored in "mavil.view" (an unknown name shows the graph with no tab current). Builds the
// graph's patch and the envelope from the device, and turns every callback of the views into
// one parameter write or a device command with its commit.
class MavilDisplay final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 4> viewNames{"Vardel", "Envelope", "Spectrum", "Scope"};

    explicit MavilDisplay(Mavil2Editor& editor, QWidget* parent = nullptr);

    // The patch and envelope as the device holds them now.
    mavil::VardelPatch patch() const;
    mavil::EnvelopeShapeValues envelope() const;
    QString hint() const;
    // Follows the stored view, then the device.
    void showView();
    void sync();

    const std::vector<MavilTab*>& tabs() const { return tabs_; }
    MavilLiveView* view() const { return view_; }
    VardelGraphView* graph() const { return graph_; }
    ExplorePadView* pad() const { return pad_; }
    EnvelopeEditorView* envelopeView() const { return envelope_; }
    QWidget* exploreColumn() const { return column_; }
    QLabel* morphText() const { return morph_; }
    MavilSymbolButton* rollButton() const { return roll_; }
    QAbstractButton* keepButton() const { return keep_; }
    // The keep menu as it would open (the caller owns it).
    QMenu* keepMenu();

    // What the views' callbacks do; public so a test can drive them without a pointer.
    void selectOperator(int k);
    void toggle(int k);
    void moveNode(int k, QPointF at);
    void connectNodes(int source, int target);
    void setAmount(int row, int column, double amount);
    void explore(QPointF at, bool ended);
    void roll();
    void keep(int corner);

signals:
    void selectedChanged(int selected);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void build();
    void placeColumn();
    void soundCommand(const std::string& text, bool refresh);
    void write(const std::vector<std::pair<std::string, double>>& pairs) const;
    double value(const std::string& key) const;

    Mavil2Editor& editor_;
    MavilContext& context_;
    std::vector<MavilTab*> tabs_;
    QLabel* hint_ = nullptr;
    QWidget* body_ = nullptr;
    QString shownView_;
    MavilLiveView* view_ = nullptr;
    VardelGraphView* graph_ = nullptr;
    ExplorePadView* pad_ = nullptr;
    EnvelopeEditorView* envelope_ = nullptr;
    QWidget* column_ = nullptr;
    QLabel* morph_ = nullptr;
    MavilSymbolButton* roll_ = nullptr;
    QAbstractButton* keep_ = nullptr;
};

} // namespace quorl::studio
