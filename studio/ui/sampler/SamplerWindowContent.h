#pragma once

#include <QSize>
#include <QWidget>

#include <string>

class QVBoxLayout;

namespace quorl::studio {

class Session;

// The content of a sampler's or a drum kit's window of its own. It follows one device by id:
// the drum kit panel for a kit, the sampler panel otherwise (both in their window form), and
// "This device was removed" once the device or its track is gone. The editor is made anew only
// when what it edits changes kind, so a kit that turns into a sampler starts fresh. Main thread.
class SamplerWindowContent final : public QWidget {
    Q_OBJECT
public:
    SamplerWindowContent(Session& session, std::string processorID, QWidget* parent = nullptr);

    // The sizes of the window, fixed when it is made: a kit's or any other sampler's.
    struct WindowSize {
        QSize initial;
        QSize minimum;
        std::string key; // remembered under "pluginWindowSize." + key
    };
    static WindowSize windowSize(bool kit);

    // The window's content controller (a fitting editor over the themed content), or none when
    // the project has no sampler device with that id.
    static QWidget* controller(Session& session, const std::string& processorID);

    const std::string processorID;
    QWidget* editor() const { return editor_; }
    // The editor's identity: the device id, with ".kit" for a kit; "removed" for the notice.
    const std::string& editorKey() const { return key_; }
    bool showsRemoved() const { return key_ == "removed"; }

private:
    void follow();

    Session& session_;
    QVBoxLayout* layout_;
    QWidget* editor_ = nullptr;
    std::string key_;
};

} // namespace quorl::studio
