#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace quorl::studio {

// Stand-in for the tabbed settings until they land; made with the API server's remote-link
// listener (none while the server has none).
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(QObject* remote = nullptr, QWidget* parent = nullptr) : QWidget(parent), remote(remote) {
        setObjectName(QStringLiteral("settingsView"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Settings"), this), 0, Qt::AlignCenter);
    }
    QObject* const remote;
};

} // namespace quorl::studio
