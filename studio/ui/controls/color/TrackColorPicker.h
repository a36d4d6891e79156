#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QAbstractButton;
class QColorDialog;
class QLabel;

namespace quorl::studio {

class Session;
struct RGBColor;

// The popup in which one or several tracks get a colour: sixteen fixed swatches, "Custom" for
// any colour, "Random" and "Automatic". Every change goes through the session's list calls with
// `trackIDs`; the first listed track decides the ringed swatch and the custom colour shown.
// The custom colour dialog belongs to `dialogParent` (the studio window), not to the popup,
// which closes as soon as another window takes the focus; the dialog keeps sending changes to
// the tracks of the moment it opened. Main thread only.
class TrackColorPicker final : public QFrame {
    Q_OBJECT
public:
    // The swatches in grid order, row by row, as 0xRRGGBB; they do not follow the theme.
    static constexpr std::array<std::uint32_t, 16> swatches{
        0x5B8DEF, 0x3FB8AF, 0x8CC084, 0xD9B26F, 0xD9826F, 0xD97298, 0xA08CE6, 0x58B7E0,
        0x2F6FED, 0x2E9E73, 0xC9A227, 0xE5673F, 0xC2476E, 0x7E57C2, 0x8A94A6, 0xE8EDF5};
    static constexpr int fixedWidth = 240;

    // `dialogParent`: the window the custom colour dialog belongs to; none: the popup's window.
    TrackColorPicker(Session& session, std::vector<std::string> trackIDs, QWidget* parent = nullptr,
                     QWidget* dialogParent = nullptr);

    Session& session;
    const std::vector<std::string> trackIDs;
    QColor custom; // the colour "Custom" shows

    // Whether a track colour counts as the swatch: red, green and blue apart by less than 0.02
    // in sum (components from 0 to 1).
    static bool isCurrent(std::uint32_t swatch, const RGBColor& color) noexcept;

    QString title() const;
    QString randomExplanation() const;
    // The index of the ringed swatch, if any.
    int currentSwatch() const;

    QAbstractButton* swatchButton(int index) const;
    QAbstractButton* customButton() const { return custom_; }
    QAbstractButton* randomButton() const { return random_; }
    QAbstractButton* automaticButton() const { return automatic_; }
    QColorDialog* colorDialog() const; // the one opened last, while it is open

protected:
    void showEvent(QShowEvent* event) override;

private:
    RGBColor shownColor() const;
    void openDialog();
    void refresh();

    QPointer<QWidget> dialogParent_;
    QLabel* title_ = nullptr;
    std::vector<QAbstractButton*> swatchButtons_;
    QAbstractButton* custom_ = nullptr;
    QAbstractButton* random_ = nullptr;
    QAbstractButton* automatic_ = nullptr;
    QPointer<QColorDialog> dialog_;
};

} // namespace quorl::studio
