#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace quorl::studio {

class Session;

// Stand-in for the export sheet until it lands. Its preferred size is the export window's
// size.
class ExportSheet final : public QWidget {
    Q_OBJECT
public:
    explicit ExportSheet(Session& session, QWidget* parent = nullptr) : QWidget(parent), session(session) {
        setObjectName(QStringLiteral("exportSheet"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Export"), this), 0, Qt::AlignCenter);
    }
    QSize sizeHint() const override { return preferredSize; }
    static constexpr QSize preferredSize{480, 440};
    Session& session;
};

} // namespace quorl::studio
