#pragma once

#include <QCheckBox>
#include <QString>

#include "studio/ui/settings/BoundPreference.h"

namespace quorl::studio {

// An on/off switch for a settings row. It carries the row's text as its own text, which it
// never draws, so assistive technology names it by the row it sits in. The whole switch takes
// clicks. Colours come from the theme at every paint. Main thread only.
class Switch final : public QCheckBox {
    Q_OBJECT
public:
    explicit Switch(const QString& text, QWidget* parent = nullptr);

    // A switch showing the preference and storing each flip at once; it follows changes of the
    // key made anywhere else.
    static Switch* bound(const QString& text, const BoundPreference<bool>& preference, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

} // namespace quorl::studio
