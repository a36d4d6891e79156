#pragma once

#include <QWidget>

#include <optional>
#include <string>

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

class TransportBar final : public Placeholder {
    Q_OBJECT
public:
    TransportBar(Session& session, bool atBottom, QWidget* parent = nullptr);
    const bool atBottom;
};

class TrackHeaderColumn final : public Placeholder {
    Q_OBJECT
public:
    explicit TrackHeaderColumn(Session& session, QWidget* parent = nullptr);
};

class LibraryPanel final : public Placeholder {
    Q_OBJECT
public:
    // `maxWidth` absent: no maximum.
    LibraryPanel(Session& session, double storedWidth, std::string tab, std::optional<double> maxWidth = std::nullopt,
                 QWidget* parent = nullptr);
    const double storedWidth;
    const std::string tab;
};

// The studio window's content: transport, library, arrangement and inspector.
class StudioWindow final : public QWidget {
    Q_OBJECT
public:
    StudioWindow(Session& session, double libraryWidth, double inspectorWidth, bool transportAtBottom,
                 QWidget* parent = nullptr);
    const double libraryWidth, inspectorWidth;
    const bool transportAtBottom;
};

// Plug-in windows are marked, so snapshots write them on their own and pass them over when
// choosing the main window.
void markPluginPanel(QWidget& window);
bool isPluginPanel(const QWidget& window);

} // namespace quorl::studio
