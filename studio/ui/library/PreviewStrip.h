#pragma once

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "studio/model/library/LibraryItem.h"
#include "studio/model/library/LibraryPreview.h"

class QAbstractButton;
class QLabel;
class QMimeData;
class QSlider;

namespace quorl::studio {

class LibraryIndex;
class Prompter;

// The library browser's audition strip: one sound's name and file facts, play and stop, the
// tempo-match toggle (only for a sound whose name gives a tempo), the auto-preview toggle,
// the overview with a playhead while this sound plays, and the audition volume. It keeps no
// state of its own: it reads and drives the audition player and redraws when the player or
// the sound's entry changes. Main thread only.
class PreviewStrip final : public QWidget {
    Q_OBJECT
public:
    // The browser's auto-preview setting, read and written through.
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    PreviewStrip(LibraryPreview& preview, LibraryItem item, Binding autoPreview, QWidget* parent = nullptr);

    const LibraryItem& item() const { return item_; }
    void setItem(LibraryItem item);
    bool playing() const;

    // "2.00 s · 48.0 kHz · mono": one channel is mono, any other count stereo.
    static QString infoLine(const LibraryPreview::Info& info);
    // "90 → 98 BPM" while matching, else "90 BPM"; the project tempo rounded, halves away from 0.
    static QString tempoLabel(int soundTempo, double projectTempo, bool matching);
    // The overview's bars and playhead in a canvas of `width` × `height`.
    static std::vector<QRectF> bars(double width, double height, const std::vector<float>& values);
    static QRectF playhead(double width, double height, double progress);

    QAbstractButton* playButton() const { return play_; }
    QAbstractButton* tempoToggle() const { return tempo_; }
    QAbstractButton* autoPreviewToggle() const { return auto_; }
    QWidget* overview() const;
    QSlider* volume() const { return volume_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* infoLabel() const { return info_; }

    // Replaces the platform's drag loop for the overview's drag (tests).
    std::function<void(QMimeData*)> dragExec;

private:
    class Overview;
    void refresh();
    void watchEntry();

    LibraryPreview& preview_;
    LibraryItem item_;
    Binding autoPreview_;
    QPointer<LibraryPreviewEntry> entry_;
    QAbstractButton* play_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* info_ = nullptr;
    QAbstractButton* tempo_ = nullptr;
    QAbstractButton* auto_ = nullptr;
    Overview* overview_ = nullptr;
    QSlider* volume_ = nullptr;
    QMetaObject::Connection infoConnection_, overviewConnection_;
};

// Adding folders to the library.
namespace LibraryFolders {
// Asks for folders (several at once) and adds each chosen one, in order, to the index;
// folders already in the library are left as they are, a cancel changes nothing.
void chooseFolder(Prompter& prompter, LibraryIndex& index);
} // namespace LibraryFolders

} // namespace quorl::studio
