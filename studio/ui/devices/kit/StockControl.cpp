/*
 * Gives an editor keyed access to a device's parameters in plain units, reading from the live
 * plugin model when there is one and from a parameter table otherwise. Changes in the session, the
 * host, the model or a parameter lead to scheduleRefresh(), which gathers them into one later
 * refresh(). That rereads the table if it was marked stale, renews the connections and then emits
 * refreshed(). Code that uses sessionRef_ after construction tests session_ for null first.
 */
#include "studio/ui/devices/kit/StockControl.h"

#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quorl::studio {

std::string deviceText(std::string_view text) { return std::string(text); }

namespace {

// The last blank-separated word of a group; empty when it has none.
std::string_view lastWord(std::string_view text) {
    // Trailing blanks are skipped first, so "Osc 2 " gives "2".
    const auto end = text.find_last_not_of(' ');
    if (end == std::string_view::npos) return {};
    const auto start = text.find_last_of(' ', end);
    return text.substr(start == std::string_view::npos ? 0 : start + 1,
                       end - (start == std::string_view::npos ? 0 : start + 1) + 1);
}

// "3", "+12", "-1" or a single capital letter: a group that names one of several alike.
bool numbersAGroup(std::string_view word) {
    if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'Z') return true;
    // One leading sign is dropped before the digit test; a sign alone leaves nothing and does not
    // count as a number.
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

StockControl::StockControl(Session& session, std::string processorID, QObject* parent)
    : QObject(parent), sessionRef_(&session), session_(&session), processorID_(std::move(processorID)) {
    readTable();
    connect(&session, &Session::engineChanged, this, [this] {
        // The host of the outgoing document is still alive here; the new one is made after.
        unfollowHost();
        // The table is only marked here and read in the deferred refresh, when the new document's
        // engine can answer.
        tableStale_ = true;
        scheduleRefresh();
    });
    connect(&session, &Session::stateChanged, this, [this] {
        // With a live model the values come from it; without one only the table knows them.
        if (model() != nullptr) return;
        tableStale_ = true;
        scheduleRefresh();
    });
    follow(true);
}

// The delegated constructor has already read the device's table and connected to its parameters.
// This one replaces the rows, and fixedTable_ stops later refreshes from overwriting them. The
// second forced follow() connects to the parameters of the given rows instead.
StockControl::StockControl(Session& session, std::string processorID, std::vector<StockRow> table, QObject* parent)
    : StockControl(session, std::move(processorID), parent) {
    fixedTable_ = true;
    definitions_.clear();
    for (auto& parameter : table) definitions_.try_emplace(parameter.key, std::move(parameter));
    follow(true);
}

StockControl::~StockControl() { unfollowHost(); }

// The pointer leads into definitions_, so it must not be kept across a refresh, which may clear
// the map.
const StockControl::StockRow* StockControl::definition(const std::string& key) const {
    const auto found = definitions_.find(key);
    return found == definitions_.end() ? nullptr : &found->second;
}

const PluginModel* StockControl::model() const {
    if (session_ == nullptr) return nullptr;
    return sessionRef_->plugins().model(processorID_);
}

// Stepped parameters hold an offset from the minimum; the others hold a fraction from 0 to 1.
// Halfway along a logarithmic range from 20 to 20000 is 20 * 1000^0.5, about 632; three quarters
// of a linear range from -12 to 12 is 6. A logarithmic row whose minimum is not positive is
// treated as linear.
double StockControl::plainFromModel(const StockRow& definition, double live) {
    if (definition.scale == StockRow::Scale::steps) return definition.minimum + live;
    const double v = std::isnan(live) ? 0.0 : std::clamp(live, 0.0, 1.0);
    if (definition.scale == StockRow::Scale::logarithmic && definition.minimum > 0)
        return definition.minimum * std::pow(definition.maximum / definition.minimum, v);
    return definition.minimum + v * (definition.maximum - definition.minimum);
}

// The inverse of plainFromModel(), with the input held to the range first. A stepped row starting
// at 1 turns 3.4 into round(2.4) = 2.
double StockControl::modelFromPlain(const StockRow& definition, double plain) {
    // std::clamp needs ordered bounds; a reversed range, or one with a bound that is not a number,
    // gives 0.
    if (!(definition.minimum <= definition.maximum)) return 0.0;
    // Not a number clamps to the bottom of the range, as nothing else is sane to write.
    const double v = std::isnan(plain) ? definition.minimum : std::clamp(plain, definition.minimum, definition.maximum);
    if (definition.scale == StockRow::Scale::steps) return std::round(v - definition.minimum);
    // A range of a single value would divide by zero below.
    if (!(definition.minimum < definition.maximum)) return 0.0;
    if (definition.scale == StockRow::Scale::logarithmic && definition.minimum > 0)
        return std::log(v / definition.minimum) / std::log(definition.maximum / definition.minimum);
    return (v - definition.minimum) / (definition.maximum - definition.minimum);
}

std::string StockControl::spokenNameOf(const std::string& title, const std::string& group) {
    // "Level" in group "Osc 2" is spoken as "Level, Osc 2", so that it differs from the same title
    // in "Osc 1". A title that already contains the group, or a group such as "Filter", adds
    // nothing.
    if (numbersAGroup(lastWord(group)) && title.find(group) == std::string::npos) return title + ", " + group;
    return title;
}

// Prefers the live parameter, then the value stored in the table. An unknown key gives 0.
double StockControl::value(const std::string& key) const {
    const StockRow* found = definition(key);
    if (found == nullptr) return 0.0;
    if (const PluginModel* live = model())
        if (const LiveParameter* parameter = live->parameter(found->id))
            return plainFromModel(*found, parameter->value());
    return found->value;
}

std::string StockControl::display(const std::string& key, std::optional<double> plain) const {
    const StockRow* found = definition(key);
    if (found == nullptr || session_ == nullptr) return {};
    // Without a given value the current one is shown; passing one asks for the text of a value
    // that has not been written.
    const double shown = plain.value_or(value(key));
    const auto text = sessionRef_->devices().pluginParameterText(processorID_, found->id, found->normalized(shown));
    return text ? deviceText(*text) : std::string();
}

// Unknown keys are skipped, and the remaining pairs go to the host in one call, with their ids as
// decimal text and their values in the model's form.
void StockControl::set(const Pairs& pairs) const {
    if (session_ == nullptr) return;
    std::vector<std::pair<std::string, double>> written;
    written.reserve(pairs.size());
    for (const auto& [key, plain] : pairs)
        // A value that is not a number would pass every clamp; it is dropped, not written.
        if (const StockRow* found = definition(key); found != nullptr && std::isfinite(plain)) written.emplace_back(std::to_string(found->id), modelFromPlain(*found, plain));
    (void)sessionRef_->plugins().setParameters(processorID_, written, false);
}

std::string StockControl::spokenName(const std::string& key, const std::optional<std::string>& title) const {
    const StockRow* found = definition(key);
    if (found == nullptr) return title.value_or(key);
    return spokenNameOf(title.value_or(found->title), found->group);
}

// A burst of changes within one turn of the event loop, such as a preset moving many parameters,
// ends in a single refresh. The flag is tested again in the timer because a direct refresh() may
// have done the work already.
void StockControl::scheduleRefresh() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) refresh();
    });
}

void StockControl::refresh() {
    // Cleared first, so a change reported while refreshing can schedule another round.
    pending_ = false;
    const bool reread = tableStale_;
    if (reread) readTable();
    // A table that was read again may hold other ids, so the parameter connections are rebuilt
    // even if the model is the same.
    follow(reread);
    ++refreshCount_;
    emit refreshed();
}

void StockControl::readTable() {
    tableStale_ = false;
    if (fixedTable_) return;
    definitions_.clear();
    if (session_ == nullptr) return;
    for (auto& parameter : sessionRef_->devices().stockParameters(processorID_)) {
        parameter.title = deviceText(parameter.title);
        parameter.group = deviceText(parameter.group);
        parameter.description = deviceText(parameter.description);
        // A repeated key keeps its first parameter.
        definitions_.try_emplace(parameter.key, std::move(parameter));
    }
}

// Brings the observers in line with the current host and model. Without force it returns early
// when the same model is already connected, so refreshes caused by plain value changes cost
// little.
void StockControl::follow(bool force) {
    if (session_ == nullptr) return;
    PluginHost& host = sessionRef_->plugins();
    if (host_ != &host) {
        unfollowHost();
        host_ = &host;
        hostToken_ = host.observeModels([this](const std::string& processorID) {
            if (processorID == processorID_) scheduleRefresh();
        });
    }
    auto* live = const_cast<PluginModel*>(model());
    if (!force && live == followed_.data() && (live == nullptr || !modelConnections_.empty())) return;
    // The old connections go before new ones are made; otherwise one change would call back
    // several times.
    for (const auto& connection : modelConnections_) disconnect(connection);
    modelConnections_.clear();
    followed_ = live;
    if (live == nullptr) return;
    const auto again = [this] { scheduleRefresh(); };
    // A model rebuilt or dropped (a preset or a state was loaded) means the device changed as
    // a whole: the table is read again, so values without a model are fresh too.
    const auto whole = [this] {
        tableStale_ = true;
        scheduleRefresh();
    };
    modelConnections_.push_back(connect(live, &PluginModel::rebuilt, this, whole));
    modelConnections_.push_back(connect(live, &PluginModel::presetNameChanged, this, again));
    modelConnections_.push_back(connect(live, &QObject::destroyed, this, whole));
    // Rows the model has no parameter for are passed over and keep showing their table value.
    for (const auto& [key, definition] : definitions_)
        if (LiveParameter* parameter = live->parameter(definition.id)) {
            modelConnections_.push_back(connect(parameter, &LiveParameter::valueChanged, this, again));
            modelConnections_.push_back(connect(parameter, &LiveParameter::displayChanged, this, again));
        }
}

void StockControl::unfollowHost() {
    // Only a host still owned by the session is told; one replaced by a new document is gone.
    if (host_ != nullptr && session_ != nullptr && host_ == &sessionRef_->plugins()) host_->stopObservingModels(hostToken_);
    // Forgetting the host makes the next follow() register with whichever host the session then
    // has.
    host_ = nullptr;
    hostToken_ = 0;
}

} // namespace quorl::studio
