#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace quorl::studio {

class Session;

// Stand-in for the song info editor until it lands: `save` closes its own window, as the
// editor does after saving the song's tags.
class SongInfoView final : public QWidget {
    Q_OBJECT
public:
    explicit SongInfoView(Session& session, QWidget* parent = nullptr);
    void save();
    Session& session;
};

} // namespace quorl::studio
