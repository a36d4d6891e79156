#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/values/ExportSettings.h"
#include "studio/model/project/SongMetadata.h"
#include "studio/model/project/ProjectState.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace quorl::studio {

class Session;
class SegmentBar;

// A caption that wraps at a fixed width, so a window sized by its content knows its height
// before it is laid out.
class ExportCaption final : public QLabel {
    Q_OBJECT
public:
    ExportCaption(const QString& text, int width, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The tail's length: the whole seconds with " s", a button either side of one second, clamped
// to 0-60. Up and Down step it from the keyboard.
class TailStepper final : public QWidget {
    Q_OBJECT
public:
    explicit TailStepper(QWidget* parent = nullptr);
    double value() const { return value_; }
    void setValue(double seconds); // no signal
    void stepBy(int steps);        // emits `edited` when the value changes
    QString valueText() const;     // what the screen reader hears: "10 seconds"
    QLabel* label() const { return label_; }
    QToolButton* lessButton() const { return less_; }
    QToolButton* moreButton() const { return more_; }

    static constexpr double lowest = 0;
    static constexpr double highest = 60;

signals:
    void edited(double seconds);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show();
    double value_ = 0;
    QLabel* label_;
    QToolButton* less_;
    QToolButton* more_;
};

// The content of the export window: one form over a working copy of the remembered export
// settings, and a bottom bar that offers Cancel and Export… or, while the export runs, its
// progress and Stop. The copy is remembered only by an export that starts. The width is fixed
// and the height follows the sections shown. Main thread only.
class ExportSheet final : public QWidget {
    Q_OBJECT
public:
    explicit ExportSheet(Session& session, QWidget* parent = nullptr);

    static constexpr int sheetWidth = 480;

    Session& session;
    const ExportSettings& settings() const { return settings_; }

    // ---------------------------------------------------------------- texts
    // Minutes and seconds of a length, the seconds rounded up: 205.3 gives "3:26", 4500 "75:00".
    static std::string time(double seconds);
    // The row of a range choice: "Whole song (3:26)", "Loop (none set)", "Whole song (empty)".
    static std::string rangeTitle(ExportSettings::Range range, const std::optional<FrameRange>& frames);
    std::string rangeTitle(ExportSettings::Range range) const;
    // One line about the song's tags: "Night Drive — A, B", the fallback title, "Nothing filled
    // in yet" or a count of fields.
    static std::string songInfoSummary(const SongMetadata& metadata, const std::string& fallbackTitle);
    std::string songInfoSummary() const;
    // The whole percent nearest the fraction, halves up: 0.996 gives "100%", 0.005 "1%".
    static std::string percentText(double fraction);
    // The stepper's text and spoken value: "10 s", "10 seconds" (whole seconds, cut).
    static std::string tailText(double seconds);
    static std::string tailValueText(double seconds);

    // Asks where to save and starts the export; a dismissed panel changes nothing.
    void chooseDestination();

    // Whether the engine can write a file type (its number, 1 to 4): the engine's answer,
    // replaced by tests that need a machine without the MP3 encoder.
    using Availability = int (*)(std::uint32_t fileType);
    static Availability fileTypeAvailable;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    QWidget* section(const QString& title, QFormLayout*& rows);
    void fillFileTypes();
    void fillSampleRates();
    void fileTypeChosen(int index);
    void refreshRows();      // which rows show, after a change of the settings
    void refreshFromState(); // range titles, the export button and the tag summary
    void refreshProgress();  // the bottom bar and the form's enabled state
    void stop();
    void cancel();

    ExportSettings settings_;
    std::vector<ExportSettings::FileType> offeredTypes_;

    QWidget* form_ = nullptr;
    SegmentBar* contents_ = nullptr;
    QComboBox* range_ = nullptr;
    QWidget* stemsLabel_ = nullptr;
    QComboBox* stems_ = nullptr;
    QCheckBox* includeBuses_ = nullptr;
    ExportCaption* stemsCaption_ = nullptr;
    QComboBox* fileType_ = nullptr;
    QWidget* bitRateLabel_ = nullptr;
    QComboBox* bitRate_ = nullptr;
    QWidget* bitDepthLabel_ = nullptr;
    QComboBox* bitDepth_ = nullptr;
    QComboBox* sampleRate_ = nullptr;
    ExportCaption* dither_ = nullptr;
    QComboBox* normalize_ = nullptr;
    QWidget* targetLabel_ = nullptr;
    QComboBox* target_ = nullptr;
    ExportCaption* normalizeCaption_ = nullptr;
    QCheckBox* embed_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* songInfo_ = nullptr;
    QCheckBox* untilSilent_ = nullptr;
    QLabel* tailLabel_ = nullptr;
    TailStepper* tail_ = nullptr;

    QWidget* bar_ = nullptr;
    QWidget* running_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    QPushButton* stop_ = nullptr;
    QWidget* idle_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* export_ = nullptr;
};

} // namespace quorl::studio
