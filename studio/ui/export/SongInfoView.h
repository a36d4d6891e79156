#pragma once

#include <QImage>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/export/SongInfoDraft.h"
#include "studio/model/project/SongMetadata.h"

class QLabel;
class QPushButton;

namespace quorl::studio {

class Session;

// The cover square: the picture filling it with its proportions kept, clipped to rounded
// corners, or the well colour when there is none.
class SongInfoCover final : public QWidget {
    Q_OBJECT
public:
    explicit SongInfoCover(QWidget* parent = nullptr);
    void setImage(QImage image); // a null image shows the well colour
    const QImage& image() const { return image_; }
    QSize sizeHint() const override { return {84, 84}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// The content of the song info window: every field of the engine's table in its section, the
// cover and the user's own fields, all edited in a draft that only Save hands to the session,
// merged into the song's tags as they are then, as one "Song Info" step. The form is built
// once; typing changes no size in it. Main thread only.
class SongInfoView final : public QWidget {
    Q_OBJECT
public:
    explicit SongInfoView(Session& session, QWidget* parent = nullptr);

    Session& session;
    const SongInfoDraft& original() const { return original_; }
    const SongInfoDraft& draft() const { return draft_; }
    const std::vector<SongMetadata::Picture>& pictures() const { return pictures_; }
    const std::optional<std::string>& problem() const { return problem_; }

    // The sections in the order of the engine's table, their titles and the fields' labels.
    static const std::vector<std::string>& sections();
    static const std::map<std::string, std::string>& sectionTitles();
    static const std::map<std::string, std::string>& titles();
    // A tempo as its shortest text that reads back the same: "92.5", "120".
    static std::string tempoText(double bpm);

    void chooseCover();
    void save();

private:
    QWidget* row(const MetadataField& field, QWidget* parent);
    std::string binding(const std::string& key) const;
    void setBinding(const std::string& key, const std::string& text);
    std::optional<std::string> prompt(const MetadataField& field) const;
    QWidget* cover(QWidget* parent);
    void showCover();
    void showProblem();

    SongInfoDraft original_;
    SongInfoDraft draft_;
    std::vector<SongMetadata::Picture> pictures_;
    std::optional<std::string> problem_;

    SongInfoCover* square_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* problemLabel_ = nullptr;
};

} // namespace quorl::studio
