#pragma once

#include <QObject>

#include <optional>

namespace quorl::studio {

// The live widths of the side panes while their edges are dragged; none when no drag runs.
// Each field notifies only on a real change. Main thread only.
class PanelDrag final : public QObject {
    Q_OBJECT
public:
    static PanelDrag& shared() {
        static PanelDrag drag;
        return drag;
    }
    const std::optional<double>& library() const { return library_; }
    const std::optional<double>& inspector() const { return inspector_; }
    void setLibrary(std::optional<double> value) {
        if (library_ == value) return;
        library_ = value;
        emit libraryChanged();
    }
    void setInspector(std::optional<double> value) {
        if (inspector_ == value) return;
        inspector_ = value;
        emit inspectorChanged();
    }

signals:
    void libraryChanged();
    void inspectorChanged();

private:
    PanelDrag() = default;
    std::optional<double> library_, inspector_;
};

} // namespace quorl::studio
