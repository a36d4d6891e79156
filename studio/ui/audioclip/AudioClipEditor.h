#pragma once

#include <QString>
#include <QWidget>

#include <string>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

class Session;

// The editor of one audio clip, made with the session, the clip, the view's own tempo text and
// the preferences key of its choice of view ("clipEditor.view"). It shows nothing yet.
class AudioClipEditor final : public QWidget {
public:
    AudioClipEditor(Session& session_, AudioClip clip_, QString tempoText_, std::string viewKey_, QWidget* parent = nullptr)
        : QWidget(parent), session(session_), clip(std::move(clip_)), tempoText(std::move(tempoText_)),
          viewKey(std::move(viewKey_)) {
        setObjectName(QStringLiteral("audioClipEditor"));
    }

    Session& session;
    const AudioClip clip;
    QString tempoText;
    const std::string viewKey;
};

} // namespace quorl::studio
