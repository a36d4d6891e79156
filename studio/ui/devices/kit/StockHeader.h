#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/ui/devices/kit/StockKit.h"

class QScrollArea;

namespace quorl::studio {

class Session;
class StockPresetMenu;

// The manual's page of a device titled `title`: "device-" and the title's runs of letters and
// digits, lower-cased, with every "Quorl " left out ("Quorl Reverb" is "device-reverb").
std::string manualPageName(std::string_view title);

// The pill-shaped on/off button of the editors' headers, bound to a 0...1 parameter: on while
// the value rounds (halves away from zero) to anything but 0; a press writes 0 when on and 1
// when off.
class StockToggle final : public StockBound {
    Q_OBJECT
public:
    StockToggle(StockControl& control, std::string key, QString title, std::optional<QString> symbol = std::nullopt,
                QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void toggle();
    const QString& title() const { return title_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void reread() override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    std::optional<QString> symbol_;
    bool on_ = false;
};

// The strip that heads every built-in device's editor: the name in capitals, the tag, the
// preset menu and the manual's help button at the left, the editor's own controls at the
// right. It folds when narrow: one row when everything fits, else the controls on a second line
// at the right, else that second line scrolls; the leading group never shrinks. The header gap
// the editor host offers is left empty below the strip.
class StockHeader final : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement { oneRow, twoLines, twoLinesScrolling };
    // The first arrangement whose natural width fits `width` (pure; lengths in points).
    static Arrangement arrangementFor(double width, double leading, double controls);

    StockHeader(QString title, Session& session, std::string processorID, bool brand,
                std::optional<QString> tag, std::vector<QWidget*> trailing, QWidget* parent = nullptr);

    // Where the help button opens a manual page; the studio's manual unless replaced (tests
    // record). Set once by the studio.
    static std::function<void(const std::string& page, Session* session)>& manualOpener();

    const QString& title() const { return title_; }
    QString displayTitle() const { return title_.toUpper(); }
    bool brand() const { return brand_; }
    Arrangement arrangement() const { return arrangement_; }
    // The strip's height without the gap below it.
    int stripHeight() const;
    QAbstractButton* helpButton() const { return help_; }
    StockPresetMenu* presetMenu() const { return presets_; }
    QWidget* controls() const { return controls_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    int heightAt(Arrangement arrangement) const;
    Arrangement arrangementAt(int width) const;
    double gap() const;

    QString title_;
    Session& session_;
    bool brand_;
    std::optional<QString> tag_;
    QWidget* leading_;
    QWidget* titleView_;
    StockPresetMenu* presets_;
    QAbstractButton* help_;
    QScrollArea* scroll_;
    QWidget* controls_;
    Arrangement arrangement_ = Arrangement::oneRow;
};

} // namespace quorl::studio
