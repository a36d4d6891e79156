/*
 * Shows and changes the current preset of one plug-in, through a strip with two arrows and a name
 * button and through a searchable popup list. A click loads a preset through the session; refresh
 * then reads the model again and redraws the strip from what it reports. The popup works on its
 * own copy of the presets, taken when it opens, and turns the search text into rows of headings,
 * presets and notes. Rows point into the unfiltered presets by index, so a row number has to be
 * mapped through its row before use.
 */
#include "studio/ui/plugins/PresetBrowser.h"

#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/PaneStyling.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace quorl::studio {

namespace preset_browser_detail {

QString text(const char* english) { return QString::fromStdString(localized(english)); }

// The #AARRGGBB form, which Qt style sheets accept, keeps the colour's transparency.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// Draws the rows: headings in the eyebrow font, presets with the checkmark (clear unless the
// preset is current) and the name, in the accent colour when current.
class RowDelegate final : public QStyledItemDelegate {
public:
    explicit RowDelegate(PresetListModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    // Reads the row record straight from the model instead of through data(), because the kind and
    // the preset index decide what is drawn. at() throws for a row the model does not have.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& palette = ThemeStore::shared().palette();
        const auto& row = model_.rows().at(std::size_t(index.row()));
        painter->save();
        const QRect area = option.rect.adjusted(6, 0, -6, 0);
        if (row.kind == PresetListModel::Kind::heading) {
            painter->setFont(Eyebrow::font());
            painter->setPen(paletteColor(palette.dim));
            painter->drawText(area.adjusted(0, 4, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, row.text);
        } else if (row.kind == PresetListModel::Kind::note) {
            painter->setFont(controlFont(11));
            painter->setPen(paletteColor(palette.dim));
            painter->drawText(option.rect.adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignVCenter, row.text);
        } else {
            const bool current = model_.isCurrent(model_.presets().at(row.preset));
            if (option.state & QStyle::State_MouseOver)
                painter->fillRect(option.rect, paletteColor(palette.raised));
            const QColor color = paletteColor(current ? palette.accent : palette.silver);
            const qreal side = SymbolImages::side(9);
            if (current)
                SymbolImages::draw(*painter, QPointF(area.x() + side / 2, area.center().y() + 0.5), "checkmark", 9,
                                   color);
            painter->setFont(controlFont(11.5));
            painter->setPen(color);
            // Room for the checkmark is kept whether or not it is drawn, so the names line up. The
            // name is shortened to the width that is left.
            const QRect name = area.adjusted(int(side) + 6, 0, 0, 0);
            painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                              painter->fontMetrics().elidedText(row.text, Qt::ElideRight, name.width()));
        }
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto& row = model_.rows().at(std::size_t(index.row()));
        // The 20 taken off are the popup's left and right margins of 10. Preset rows have a height
        // of their own, so the view must not be told that its items are uniform.
        return {PresetList::listWidth - 20, row.kind == PresetListModel::Kind::preset ? 21 : PresetListModel::rowHeight};
    }

private:
    PresetListModel& model_;
};

// The current preset's name: as wide as the name up to `widest` points of text, narrower (down
// to 40) where its row has less room, the name then shortened at its end to what it is given.
class PresetNameButton final : public QPushButton {
public:
    explicit PresetNameButton(QWidget* parent) : QPushButton(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }
    static constexpr int padding = 12;
    static constexpr int narrowest = 40;
    // updateGeometry makes the row's layout ask for the new hints. fit is called as well because
    // no resize event comes when the width stays the same.
    void setName(const QString& name, int widest) {
        name_ = name;
        widest_ = widest;
        updateGeometry();
        fit();
    }
    QSize sizeHint() const override { return {widest_ + padding, 18}; }
    // The layout may squeeze the button down to this: a name 150 wide asks for 162 and accepts 52.
    QSize minimumSizeHint() const override { return {std::min(widest_, narrowest) + padding, 18}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        fit();
    }

private:
    void fit() {
        const QFontMetricsF metrics(font());
        // A button reads "&" as a mnemonic: a name is shown as written.
        const QString shown = metrics.elidedText(name_, Qt::ElideRight, std::max(0, width() - padding));
        // Shortened first, doubled second: in the other order the extra ampersands would count
        // toward the width and the cut could split a pair. "Bass & Lead" becomes "Bass && Lead"
        // and is drawn with one.
        const QString escaped = QString(shown).replace(QStringLiteral("&"), QStringLiteral("&&"));
        if (text() != escaped) setText(escaped);
    }
    QString name_;
    int widest_ = narrowest;
};

} // namespace preset_browser_detail

// ---------------------------------------------------------------- list model

PresetListModel::PresetListModel(std::vector<PluginPreset> presets, std::optional<std::string> current,
                                 QObject* parent)
    : QAbstractListModel(parent), presets_(std::move(presets)), current_(std::move(current)) {
    // Converted once and kept at the same indexes as presets_, so a search does not convert the
    // names again on each keystroke.
    names_.reserve(presets_.size());
    for (const auto& preset : presets_) names_.push_back(QString::fromStdString(preset.name));
    setQuery({});
}

// Rebuilds the rows from scratch, factory presets before user presets, in their given order within
// each section. An empty query keeps everything. With 3 factory and 2 user presets there are 7
// rows. The 3 factory ones alone give 3 rows, without a heading, and the 2 user ones alone also
// give 3, because USER is shown whenever there are user presets.
void PresetListModel::setQuery(const QString& query) {
    beginResetModel();
    rows_.clear();
    std::vector<std::size_t> factory, user;
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        if (!query.isEmpty() && !names_[i].contains(query, Qt::CaseInsensitive)) continue;
        (presets_[i].isFactory ? factory : user).push_back(i);
    }
    // Counts presets without headings or the note; listHeight adds the room for those.
    filtered_ = factory.size() + user.size();
    // The factory heading only tells the sections apart: it shows only beside user presets.
    if (!factory.empty() && !user.empty()) rows_.push_back({Kind::heading, QStringLiteral("FACTORY"), 0});
    for (const auto i : factory) rows_.push_back({Kind::preset, names_[i], i});
    if (!user.empty()) rows_.push_back({Kind::heading, QStringLiteral("USER"), 0});
    for (const auto i : user) rows_.push_back({Kind::preset, names_[i], i});
    // An empty preset list gets this row too. The index 0 in headings and notes is a filler, so
    // check the kind before using it.
    if (filtered_ == 0) rows_.push_back({Kind::note, preset_browser_detail::text("No presets match"), 0});
    endResetModel();
}

int PresetListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant PresetListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.text;
    if (role == Qt::CheckStateRole && row.kind == Kind::preset)
        return isCurrent(presets_[row.preset]) ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags PresetListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return Qt::NoItemFlags;
    // Headings and the note carry no flags and so cannot be selected. choose tests the kind again
    // because it works from a bare row number.
    return rows_[std::size_t(index.row())].kind == Kind::preset ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                                 : Qt::NoItemFlags;
}

// ---------------------------------------------------------------- list

int PresetList::listHeight(std::size_t filtered) {
    // Two rows more than there are presets, enough for both headings: 5 presets ask for 7 row
    // heights. With no match the same two leave room for the note. Past the maximum the list
    // scrolls.
    return int(std::min<std::size_t>((filtered + 2) * PresetListModel::rowHeight, maximumListHeight));
}

PresetList::PresetList(std::vector<PluginPreset> presets, std::optional<std::string> current, Load load,
                       QWidget* parent)
    : QFrame(parent, Qt::Popup), load_(std::move(load)) {
    // Otherwise the press that closes the popup would be replayed to the widget under it, and on
    // the name button that could open the list again at once.
    setAttribute(Qt::WA_NoMouseReplay);
    const auto& palette = ThemeStore::shared().palette();
    QPalette colours = this->palette();
    colours.setColor(QPalette::Window, paletteColor(palette.surface));
    colours.setColor(QPalette::Base, paletteColor(palette.surface));
    colours.setColor(QPalette::Text, paletteColor(palette.silver));
    colours.setColor(QPalette::WindowText, paletteColor(palette.silver));
    setPalette(colours); // popups do not inherit one
    setAutoFillBackground(true);
    setFixedWidth(listWidth);

    // Counted before the next line moves the vector away.
    const auto count = static_cast<long long>(presets.size());
    model_ = new PresetListModel(std::move(presets), std::move(current), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    // The popup is as tall as the field and the list it holds: a narrowed list shrinks it
    // from the bottom, so nothing spreads into room the list gave up.
    column->setSizeConstraint(QLayout::SetFixedSize);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(preset_browser_detail::text("Search %1 presets").arg(count));
    search_->setAccessibleName(preset_browser_detail::text("Search presets"));
    search_->setClearButtonEnabled(false);
    search_->setAttribute(Qt::WA_MacSmallSize);
    search_->setFixedWidth(listWidth - 20);
    column->addWidget(search_);
    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setItemDelegate(new preset_browser_detail::RowDelegate(*model_, list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(true);
    list_->setSpacing(0);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFixedWidth(listWidth - 20);
    column->addWidget(list_);
    connect(search_, &QLineEdit::textChanged, this, &PresetList::filter);
    // Return takes the first preset the search leaves, as a click on it would.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        const auto& rows = model_->rows();
        const auto first = std::find_if(rows.begin(), rows.end(),
                                        [](const PresetListModel::Row& r) { return r.kind == PresetListModel::Kind::preset; });
        if (first != rows.end()) choose(int(first - rows.begin()));
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
    // textChanged has not fired yet, so this first call gives the list its height.
    filter({});
}

void PresetList::filter(const QString& query) {
    // The order matters: the height comes from the count the query leaves, and activating the
    // layout applies it at once so that the popup follows.
    model_->setQuery(query);
    list_->setFixedHeight(listHeight(model_->filteredCount()));
    layout()->activate();
}

void PresetList::choose(int row) {
    if (row < 0 || row >= int(model_->rows().size())) return;
    const auto& chosen = model_->rows()[std::size_t(row)];
    if (chosen.kind != PresetListModel::Kind::preset) return;
    const PluginPreset preset = model_->presets().at(chosen.preset);
    if (load_) load_(preset);
}

// ---------------------------------------------------------------- strip

std::optional<PluginPreset> PresetBrowser::target(const std::vector<PluginPreset>& presets,
                                                  const std::optional<std::string>& current, int step) {
    if (presets.empty()) return std::nullopt;
    const auto count = static_cast<long long>(presets.size());
    std::optional<long long> index;
    if (current)
        for (long long i = 0; i < count; ++i)
            if (presets[std::size_t(i)].name == *current) {
                // Presets are matched by name, so when two share one, the first counts as current
                // and stepping starts from it.
                index = i;
                break;
            }
    // With no current preset, or one whose name is not in the list, stepping back starts at the
    // end and stepping forward at the beginning.
    if (!index) return step < 1 ? presets.back() : presets.front();
    // Wraps both ways. The remainder of a negative number is negative in C++, so count is added
    // before the second remainder: of 5 presets, step -1 from index 0 gives -1 and then 4, and
    // step +1 from index 4 gives 0.
    return presets[std::size_t(((*index + step) % count + count) % count)];
}

PresetBrowser::PresetBrowser(Session& session, std::string id, bool compactForm, QWidget* parent)
    : QWidget(parent), processorID(std::move(id)), compact(compactForm), session_(session) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->setAlignment(Qt::AlignVCenter);
    previous_ = step({}, std::nullopt, -1, QStringLiteral("chevron.left"));
    next_ = step({}, std::nullopt, +1, QStringLiteral("chevron.right"));
    Explained::attach(previous_, explained(preset_browser_detail::text("Previous preset")));
    Explained::attach(next_, explained(preset_browser_detail::text("Next preset")));
    name_ = new preset_browser_detail::PresetNameButton(this);
    name_->setFlat(true);
    name_->setFixedHeight(18);
    name_->setFont(controlFont(compact ? 10.5 : 11, QFont::Medium));
    name_->setFocusPolicy(Qt::NoFocus);
    connect(name_, &QPushButton::clicked, this, &PresetBrowser::toggleList);
    nameExplanation_ = Explained::attach(name_, explained(QString()));
    row->addWidget(previous_);
    row->addWidget(name_);
    row->addWidget(next_);
    if (compact) setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    else setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QPointer<PresetBrowser> guard(this);
    connect(&session_, &Session::pluginGenerationChanged, this, [guard] {
        if (guard) guard->refresh();
    });
    // Comes last because it uses the name button and its explanation, both made above.
    refresh();
}

QPushButton* PresetBrowser::step(const std::vector<PluginPreset>&, const std::optional<std::string>&, int by,
                                 const QString& symbol) {
    auto* button = new QPushButton(this);
    button->setFlat(true);
    button->setFixedSize(16, 18);
    button->setFocusPolicy(Qt::NoFocus);
    const auto& palette = ThemeStore::shared().palette();
    button->setIcon(QIcon(SymbolImages::image(symbol, 8.5, paletteColor(palette.muted), devicePixelRatioF())));
    button->setAccessibleName(preset_browser_detail::text(by < 0 ? "Previous preset" : "Next preset"));
    // The list and name are read when pressed, so the button never acts on an old list.
    connect(button, &QPushButton::clicked, this, [this, by] { stepBy(by); });
    return button;
}

void PresetBrowser::stepBy(int by) {
    const PluginModel* model = session_.plugins().model(processorID);
    if (model == nullptr) return;
    // target gives nothing for an empty list. The result of the load is dropped: refresh follows
    // either way and shows the name the model then reports.
    if (const auto chosen = target(session_.plugins().presets(processorID), model->presetName(), by))
        (void)session_.devices().loadPluginPreset(processorID, *chosen);
    refresh();
}

void PresetBrowser::refresh() {
    const PluginModel* model = session_.plugins().model(processorID);
    const auto presets = model != nullptr ? session_.plugins().presets(processorID) : std::vector<PluginPreset>{};
    if (model == nullptr || presets.empty()) {
        hide();
        return;
    }
    const auto& palette = ThemeStore::shared().palette();
    const auto& current = model->presetName();
    const QString shown = current ? QString::fromStdString(*current) : QStringLiteral("Presets");
    const QFontMetricsF metrics(name_->font());
    // Rounded up so that a fraction does not cost the last letter, then held to 40 to 180: 72.3
    // becomes 73, and 250 becomes 180. The compact strip uses a constant 130, so its width does
    // not vary with the name.
    const int textWidth = compact ? 130 : std::clamp(int(std::ceil(metrics.horizontalAdvance(shown))), 40, 180);
    if (compact) name_->setFixedWidth(textWidth + preset_browser_detail::PresetNameButton::padding);
    static_cast<preset_browser_detail::PresetNameButton*>(name_)->setName(shown, textWidth);
    // The padding of 6 on both sides has to add up to PresetNameButton::padding, the 12 that the
    // width sums rely on.
    name_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 3px; color: %2;"
                                        " padding: 0 6px; text-align: left; }")
                             .arg(preset_browser_detail::css(paletteColor(palette.well)),
                                  preset_browser_detail::css(paletteColor(current ? palette.silver : palette.muted))));
    // The full name, since the button's own text may be shortened and has its ampersands doubled.
    name_->setAccessibleName(shown);
    nameExplanation_->setEntry(
        explained(preset_browser_detail::text("%1 presets: click to browse").arg(static_cast<long long>(presets.size()))));
    show();
}

void PresetBrowser::toggleList() {
    if (showing()) {
        list_->hide();
        return;
    }
    const PluginModel* model = session_.plugins().model(processorID);
    if (model == nullptr) return;
    // The strip may be gone by the time a load returns. The callback therefore holds its own id
    // and session pointer, and touches the strip only after testing the guard.
    QPointer<PresetBrowser> guard(this);
    const std::string id = processorID;
    Session* session = &session_;
    auto* list = new PresetList(session_.plugins().presets(processorID), model->presetName(),
                                [guard, session, id](const PluginPreset& preset) {
                                    (void)session->devices().loadPluginPreset(id, preset);
                                    if (!guard) return;
                                    if (guard->list_) guard->list_->hide();
                                    guard->refresh();
                                },
                                this);
    list->setAttribute(Qt::WA_DeleteOnClose);
    // Hiding is not closing, so WA_DeleteOnClose does not act on a popup put away by the button or
    // by a load. It is released here before the new one takes its place.
    if (list_) list_->deleteLater();
    list_ = list;
    list->adjustSize();
    list->move(name_->mapToGlobal(QPoint(0, name_->height())));
    list->show();
    list->searchField()->setFocus();
}

} // namespace quorl::studio
