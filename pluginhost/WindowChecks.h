#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

namespace quorl::pluginhost {

class HostWindow;

// The host window's self-checks, each asked for by an environment variable and inert without
// it: QUORL_PLUGIN_WINDOW_DRAG (a result file) drags the window's resize corner with posted
// mouse events and checks that window and editor follow each other; QUORL_PLUGIN_WINDOW_SIZE
// ("<width>x<height>") sets the content size as a user's resize would; and
// QUORL_PLUGIN_WINDOW_SNAPSHOT (a folder) writes a picture of the window 1.5 s after each show.
// The studio's diagnostic sweep of plug-in windows reads what they write.
//
// [main-thread] Everything; owned by the window.
class WindowChecks {
public:
    explicit WindowChecks(HostWindow& window);
    ~WindowChecks();

    // When the window is first made, before it saves its frame: arranges the drag check.
    void arrangeDragCheck();
    // Right after the window has begun saving its frame: the size override.
    void applySizeOverride();
    // After every show: the snapshot, 1.5 s later.
    void scheduleSnapshot();

    // The drag's geometry from the screen's available area, the window's frame size and its
    // content size: where the window goes, where the drag aims and where it starts.
    struct DragPlan {
        QPoint topLeft;
        QSize start;
        QSize dragTarget;
        QSize editorTarget;
        QPoint mouseStart;  // in screen coordinates, 2 inside the window's bottom-right corner
        friend bool operator==(const DragPlan&, const DragPlan&) = default;
    };
    static DragPlan planDrag(QRect area, QSize frame, QSize content);
    // "<width>x<height>" with both sides whole numbers; none for anything else.
    static std::optional<QSize> parseSize(std::string_view text);
    // The picture's file name for a plug-in name: the name comes from a third party, so "/"
    // and NUL become "-", and so does a leading ".", so the file stays inside the folder.
    static std::string snapshotFileName(std::string_view name);
    // "PASS <name>", or "FAIL <name> (<detail>)".
    static std::string resultLine(std::string_view name, bool passed, std::string_view detail);
    static std::string sizeText(QSize size);
    // Writes the text whole or not at all; failures are not reported anywhere.
    static void writeAtomically(const QString& path, const std::string& text);

private:
    void startDrag();
    void tick();
    void finish();
    void nextPhase();
    void postMouse(int type, QPoint global);
    QSize editorSize() const;

    HostWindow& window_;
    // The drag check's record.
    QString resultPath_;
    QString frameName_;
    std::optional<QByteArray> savedFrame_;
    std::vector<std::string> results_;
    std::uint32_t phase_ = 0;
    QElapsedTimer clock_;
    double phaseStart_ = 0.0;
    std::optional<double> lastTick_;
    double worstStall_ = 0.0;
    std::uint32_t resizeCount_ = 0;
    std::uint32_t mouseMoves_ = 0;
    std::uint32_t resizesDuringDrag_ = 0;
    DragPlan plan_;
    QTimer* timer_ = nullptr;
};

} // namespace quorl::pluginhost
