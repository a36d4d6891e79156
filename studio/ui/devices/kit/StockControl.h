#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "studio/model/session/Session.h"

namespace quorl::studio {

class PluginHost;
class PluginModel;
class Session;

// The "Devices" translation table: parameter titles, groups, help, value texts and choice
// names. The text is its own key and fallback, so untranslated texts pass through.
std::string deviceText(std::string_view text);

// The binding of one built-in device's editor to the device's parameters, addressed by the
// engine's keys. Values are plain (the parameter's own unit); the live model holds model values
// (0..1, or the step index from `minimum` for a stepped parameter). One per editor: every
// control of the editor reads through it and is told through `refreshed` when something it may
// show changed, whoever changed it (a drag, automation, undo, the API). Main thread only.
class StockControl final : public QObject {
    Q_OBJECT
public:
    using StockRow = Devices::StockParameter;
    using Pairs = std::vector<std::pair<std::string, double>>;

    StockControl(Session& session, std::string processorID, QObject* parent = nullptr);
    // Over a table given in advance rather than read from the engine (kept as it is when the
    // engine changes): for a device description known before the device exists.
    StockControl(Session& session, std::string processorID, std::vector<StockRow> table, QObject* parent = nullptr);
    ~StockControl() override;

    Session& session() const { return *sessionRef_; }
    const std::string& processorID() const { return processorID_; }
    // The device's table as read last (titles, groups and help translated), by key.
    const std::unordered_map<std::string, StockRow>& definitions() const { return definitions_; }
    const StockRow* definition(const std::string& key) const;
    bool has(const std::string& key) const { return definition(key) != nullptr; }
    // The device's live parameter model, or null while it has no live instance.
    const PluginModel* model() const;

    // The plain value now: 0 for a key the device lacks; the table's value without a live one.
    double value(const std::string& key) const;
    // The device's own text of a plain value (the current one when none), translated; empty
    // for a key the device lacks or when the device gives no text.
    std::string display(const std::string& key, std::optional<double> plain = std::nullopt) const;
    // Writes plain values in order as one batch: one `PluginHost::setParameters` call naming
    // each parameter by its decimal id, even when no pair is left. Unknown keys are skipped.
    void set(const Pairs& pairs) const;
    // The name accessibility speaks: the title (given, or the parameter's) with ", " and the
    // group added when the group is numbered and the title does not already name it.
    std::string spokenName(const std::string& key, const std::optional<std::string>& title = std::nullopt) const;

    // The pure mappings between the two value domains. A live value that is not a number
    // counts as 0 on a continuous parameter; a stepped live value is not clamped.
    static double plainFromModel(const StockRow& definition, double live);
    // Clamped into the range first; a step index rounds halves away from zero.
    static double modelFromPlain(const StockRow& definition, double plain);
    static std::string spokenNameOf(const std::string& title, const std::string& group);

    // Gathers every reason to read again into one pass on the next turn of the main thread.
    void scheduleRefresh();
    // Reads the table again when the device may have changed under it, follows the current
    // model, then tells the views. Runs at once; normally reached through `scheduleRefresh`.
    void refresh();
    // How many refresh passes ran; the benchmark and the tests count them.
    std::uint64_t refreshCount() const { return refreshCount_; }

signals:
    // Values, texts or the table may have changed: bound views read again and repaint only
    // what they show differently.
    void refreshed();

private:
    void readTable();
    // Listens to the current model's parameters; `force` after the table was read again.
    void follow(bool force);
    void unfollowHost();

    // The session, and whether it is still alive (the session outlives its editors in the
    // studio; a test or a closing document may end it first).
    Session* sessionRef_;
    QPointer<QObject> session_;
    std::string processorID_;
    std::unordered_map<std::string, StockRow> definitions_;
    // The model and the parameters this binding listens to, and the host it is registered with.
    QPointer<PluginModel> followed_;
    std::vector<QMetaObject::Connection> modelConnections_;
    PluginHost* host_ = nullptr;
    std::uint64_t hostToken_ = 0;
    bool pending_ = false;
    bool tableStale_ = false;
    bool fixedTable_ = false;
    std::uint64_t refreshCount_ = 0;
};

} // namespace quorl::studio
