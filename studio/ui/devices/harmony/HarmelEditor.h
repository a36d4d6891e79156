#pragma once

#include <QAbstractButton>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/model/api/HarmelCompanion.h"
#include "studio/ui/devices/kit/StockEditorBase.h"
#include "studio/ui/devices/kit/StockKit.h"

namespace quorl::studio {

class Explained;
class HarmelLaneView;
class StockHeader;

// What the harmony editor asks of the device's in-process client: the followed tracks, a new
// choice of them, printing and generating. The session's companion stands behind it in the
// studio; tests put their own.
class HarmelEditorCompanion {
public:
    virtual ~HarmelEditorCompanion() = default;
    virtual std::optional<std::set<std::string>> sources() = 0;
    virtual void follow(const std::optional<std::set<std::string>>& tracks) = 0;
    virtual std::optional<std::string> print() = 0;
    virtual std::optional<std::string> generate(HarmelCompanion::Part part) = 0;
};
// Finds the device's companion at the moment of asking (companions come and go with the API
// server and the project); none when there is none.
using HarmelCompanionFinder = std::function<std::shared_ptr<HarmelEditorCompanion>()>;

// The rounded label of the editor's menus and its button: a text on `well` (or `accent`),
// shrinking to 0.75 of its size to fit; drawn faded while the device has no companion.
class HarmelChip final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { menu, action };
    HarmelChip(QString text, Look look, double width, QWidget* parent = nullptr);
    void setLabel(const QString& text);
    void setConnected(bool connected);
    bool connected() const { return connected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    double width_;
    bool connected_ = true;
};

// One entry of a menu as the cells build it: a title, a check mark, or a divider.
struct HarmelMenuItem {
    QString title;
    bool checked = false;
    bool divider = false;
    std::function<void()> action;
};

// "Follows": the menu of the tracks the device reads its chords from.
class HarmelSourcesCell final : public StockCell {
    Q_OBJECT
public:
    HarmelSourcesCell(Session& session, std::string processorID, HarmelCompanionFinder finder,
                      QWidget* parent = nullptr);
    HarmelChip* chip() const { return static_cast<HarmelChip*>(cellControl()); }
    QString label() const;
    // The menu's items, made from the project and the device now.
    std::vector<HarmelMenuItem> items() const;
    void openMenu();
    // Reads the followed tracks again and shows them.
    void reread() override;

    // The project's tracks the device could follow: every one but buses and its own track.
    static std::vector<std::pair<std::string, std::string>> candidates(const Session& session,
                                                                       const std::string& processorID);

signals:
    // The user chose who the device follows.
    void followChanged();

private:
    void choose(const std::optional<std::string>& trackID);
    Session& session_;
    std::string processorID_;
    HarmelCompanionFinder finder_;
    std::optional<std::set<std::string>> followed_;
};

// "Print": one button whose action returns a failure text, shown as a warning notice.
class HarmelActionCell final : public StockCell {
    Q_OBJECT
public:
    HarmelActionCell(Session& session, QString title, QString label, QString help,
                     std::function<std::optional<std::string>()> action, QWidget* parent = nullptr);
    HarmelChip* chip() const { return static_cast<HarmelChip*>(cellControl()); }
    void press();

private:
    Session& session_;
    std::function<std::optional<std::string>()> action_;
};

// "Generate": the menu of the parts the device can write.
class HarmelGenerateCell final : public StockCell {
    Q_OBJECT
public:
    HarmelGenerateCell(Session& session, std::string processorID, HarmelCompanionFinder finder,
                       QWidget* parent = nullptr);
    HarmelChip* chip() const { return static_cast<HarmelChip*>(cellControl()); }
    std::vector<HarmelMenuItem> items() const;
    void generate(HarmelCompanion::Part part);
    void openMenu();

private:
    Session& session_;
    std::string processorID_;
    HarmelCompanionFinder finder_;
};

// The editor of the harmony note effect ("stock:note-effect:harmel"): the chord lane, the
// device's parameters, the tracks it follows, and printing or generating its part. Main thread.
class HarmelEditor final : public StockEditorBase {
    Q_OBJECT
public:
    HarmelEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    // With a companion finder of the caller's own.
    HarmelEditor(Session& session, std::string processorID, HarmelCompanionFinder finder, QWidget* parent = nullptr);
    ~HarmelEditor() override;

    // The session's companion of the device, none when the API server is not there yet.
    static HarmelCompanionFinder sessionFinder(Session& session, std::string processorID);

    // The hint in the header: empty without a companion, else who the device follows.
    QString followHint() const;
    // Names joined as a list in `locale`, "and" before the last; English joining in the C
    // locale, where Qt's own list drops the conjunction.
    static QString listOf(const QStringList& names, const QLocale& locale);

    std::vector<std::string> keys() const override;
    StockHeader* header() const { return header_; }
    HarmelLaneView* lane() const { return lane_; }
    QWidget* hint() const { return hint_; }
    QString hintText() const;
    HarmelSourcesCell* sourcesCell() const { return sources_; }
    HarmelActionCell* printCell() const { return print_; }
    HarmelGenerateCell* generateCell() const { return generate_; }
    // Reads the followed tracks again for the hint and the menu.
    void refreshFollow();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void rescale();
    HarmelCompanionFinder finder_;
    StockHeader* header_ = nullptr;
    HarmelLaneView* lane_ = nullptr;
    QWidget* hint_ = nullptr;
    HarmelSourcesCell* sources_ = nullptr;
    HarmelActionCell* print_ = nullptr;
    HarmelGenerateCell* generate_ = nullptr;
    std::vector<std::pair<QLayout*, QMargins>> padded_;
};

} // namespace quorl::studio
