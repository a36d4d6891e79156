#pragma once

#include <QWidget>

#include "studio/ui/theme/PaneStyling.h"

class QPalette;

namespace quorl::studio {

class Session;

// A labelled, themed rectangle standing in for a studio view until it is built.
class Placeholder : public QWidget {
    Q_OBJECT
public:
    Placeholder(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

// Plug-in windows are marked, so snapshots write them on their own and pass them over when
// choosing the main window.
void markPluginPanel(QWidget& window);
bool isPluginPanel(const QWidget& window);

} // namespace quorl::studio
