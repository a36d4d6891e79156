#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "studio/ui/devices/kit/StockEditorBase.h"
#include "studio/ui/devices/mavil/MavilLook.h"
#include "studio/ui/devices/mavil/MavilMath.h"
#include "studio/ui/devices/mavil/MavilTab.h"

class QScrollArea;
class QVBoxLayout;

namespace quorl::studio {

class MavilMacroStrip;
class MavilPageArea;
class MavilSelection;
class MavilDisplay;
class MavilHeader;
class MavilTicker;
class ParamWatch;
class Preferences;

// The device's text channel and display frame; the session's engine unless a test puts its own.
struct MavilChannel {
    std::function<std::string(const std::string& processorID, const std::string& text)> message;
    std::function<std::size_t(const std::string& processorID, std::vector<float>& into)> visualize;
    static MavilChannel of(Session& session);
};

// The synthesiser's editor: it scales its whole interface from its window (1100 × 760 is
// z = 1), shows the page stored in "mavil.page" under its page bar, and keeps the device's
// operator layout, explore state, macro names, sound history and A/B slot in step with the
// device whenever the project's history moves. Main thread only.
class Mavil2Editor final : public StockEditorBase {
    Q_OBJECT
public:
    static constexpr std::array<std::string_view, 6> pageNames{"Operators",      "Matrix",      "Modulation",
                                                                "Body & Filters", "Voice & Arp", "Effects"};

    Mavil2Editor(Session& session, std::string processorID, QWidget* parent = nullptr);
    Mavil2Editor(Session& session, std::string processorID, MavilChannel channel, QWidget* parent = nullptr);
    ~Mavil2Editor() override;

    // The text shown for a view or page name.
    static QString shown(const QString& name);
    static std::string op(int index, const std::string& name);
    static std::string pm(int target, int source);

    // One command to the device; its reply, empty when the device is missing or fails.
    std::string message(const std::string& text);
    // Reads the six state replies; a reply that does not parse keeps its value.
    void refresh();
    const mavil::DeviceState& state() const { return state_; }
    std::uint64_t refreshCount() const { return refreshCount_; }

    double zoom() const { return context_->zoom(); }
    mavil::Layout layout() const { return layout_; }
    MavilContext& context() const { return *context_; }
    ParamWatch& watch() const { return *watch_; }
    // The stored page, and the page the area shows (Operators for a name it does not know).
    const std::string& page() const { return page_; }
    const std::string& view() const { return view_; }
    std::string pageShown() const;
    const std::vector<MavilTab*>& tabs() const { return tabs_; }
    MavilPageArea* pageArea() const { return pageArea_; }
    // The display link of the editor's live views, and how they read the device's frame.
    MavilTicker& ticker() const { return *ticker_; }
    const MavilChannel& channel() const { return channel_; }
    MavilDisplay* display() const { return display_; }
    MavilHeader* header() const { return header_; }
    int selected = 0;
    // `selected` as the views share it: setting it tells every view that shows it.
    MavilSelection& selection() const { return *selection_; }
    QWidget* inspector() const;
    MavilMacroStrip* macroStrip() const { return macroStrip_; }

signals:
    void refreshed();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void build();
    void relayout();
    void showPage();
    void settingChanged(const std::string& key);
    void scheduleRefresh();

    MavilChannel channel_;
    std::unique_ptr<MavilContext> context_;
    ParamWatch* watch_ = nullptr;
    MavilSelection* selection_ = nullptr;
    MavilTicker* ticker_ = nullptr;
    mavil::DeviceState state_;
    mavil::Layout layout_;
    std::string page_ = "Operators";
    std::string view_ = "Vardel";
    std::size_t historyCount_ = 0;
    bool appeared_ = false;
    bool refreshPending_ = false;
    std::uint64_t refreshCount_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QVBoxLayout* stack_ = nullptr;
    MavilHeader* header_ = nullptr;
    QWidget* displayRow_ = nullptr;
    MavilDisplay* display_ = nullptr;
    QScrollArea* inspector_ = nullptr;
    QWidget* pageBar_ = nullptr;
    std::vector<MavilTab*> tabs_;
    MavilPageArea* pageArea_ = nullptr;
    MavilMacroStrip* macroStrip_ = nullptr;
};

} // namespace quorl::studio
