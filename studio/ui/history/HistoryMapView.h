#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace quorl::studio {

class Session;

// Stand-in for the history map until the map itself lands: the window's content with its
// title, so the window around it can be made, placed and closed.
class HistoryMapView final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryMapView(Session& session, QWidget* parent = nullptr) : QWidget(parent), session(session) {
        setObjectName(QStringLiteral("historyMapView"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("History"), this), 0, Qt::AlignCenter);
    }
    Session& session;
};

} // namespace quorl::studio
