#pragma once

#include <QAbstractButton>
#include <QString>

namespace quorl::studio {

class MavilContext;

// A tab of the editor's page bar or of the display area: its shown name over an accent
// underline while current, spoken as a page tab.
class MavilTab final : public QAbstractButton {
    Q_OBJECT
public:
    // How a row draws its tabs, at z = 1: the name's size in points, the room beside the name,
    // the tab's height, and how far above the bottom edge the box the name is centred in ends.
    struct Look {
        double points;
        double padding;
        double height;
        double lift;
    };

    MavilTab(MavilContext& context, QString name, Look look, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QString name;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MavilContext& context_;
    Look look_;
};

} // namespace quorl::studio
