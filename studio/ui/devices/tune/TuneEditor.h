#pragma once

#include <QAbstractButton>
#include <QString>

#include <array>
#include <string>
#include <vector>

#include "studio/ui/devices/kit/StockEditorBase.h"

namespace quorl::studio {

class StockControl;
class StockHeader;
class TunePitchGraphView;
class TuneReadout;

// A borderless menu of names in the header: the label, its items writing their index.
class TuneMenuButton final : public QAbstractButton {
    Q_OBJECT
public:
    TuneMenuButton(StockControl& control, std::string key, QString prefix, QString spoken, std::vector<QString> names,
                   QWidget* parent = nullptr);
    int selected() const;
    QString label() const;
    void choose(int index);
    void reread();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StockControl& control_;
    std::string key_;
    QString prefix_, spoken_;
    std::vector<QString> names_;
};

// One of the twelve note buttons: takes its note out of the correction targets or puts it back.
class TuneNoteButton final : public QAbstractButton {
    Q_OBJECT
public:
    TuneNoteButton(int pitchClass, QWidget* parent = nullptr);
    void setState(bool inScale, bool on);
    bool inScale() const { return inScale_; }
    bool on() const { return on_; }
    bool active() const { return inScale_ && on_; }
    QString explanation() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pitchClass_;
    bool inScale_ = false, on_ = false;
};

// The pitch-correction device's editor: key, scale and target in the header, the pitch graph
// and readout, the strip of target notes and the correction, pitch, vibrato and detection
// sections.
class TuneEditor final : public StockEditorBase {
    Q_OBJECT
public:
    TuneEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    std::vector<std::string> keys() const override;

    // Key names by pitch class and the scales with their steps: the device's own table.
    static const std::vector<QString>& keyNames();
    static const std::vector<QString>& scales();
    static std::vector<int> steps(int scale);
    // The pitch classes of the current key and scale.
    static std::array<bool, 12> inScale(const StockControl& control);
    // The notes that are correction targets: in the scale and not taken out.
    static std::array<bool, 12> allowed(const StockControl& control);
    static std::string noteKey(int pitchClass);

    StockHeader* header() const { return header_; }
    TuneMenuButton* keyMenu() const { return key_; }
    TuneMenuButton* scaleMenu() const { return scale_; }
    const std::vector<TuneNoteButton*>& noteStrip() const { return notes_; }
    const std::vector<QWidget*>& styleGroup() const { return styleGroup_; }
    TunePitchGraphView* graph() const { return graph_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    StockHeader* header_ = nullptr;
    TuneMenuButton* key_ = nullptr;
    TuneMenuButton* scale_ = nullptr;
    std::vector<TuneNoteButton*> notes_;
    std::vector<QWidget*> styleGroup_;
    TunePitchGraphView* graph_ = nullptr;
    TuneReadout* readout_ = nullptr;
};

} // namespace quorl::studio
