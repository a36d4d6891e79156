// Describing VST3 and CLAP bundles for the plug-in scanner, without a project: the engine
// loads the bundle in this process and fills fixed records, which become the scanner's values.

#include <nlohmann/json.hpp>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

namespace {

// Two passes over one describe call: the count with no array, then every record into a
// zeroed array of that size. The second pass loads the bundle again; its answer is not looked
// at, so records it leaves unfilled stay zero.
template <typename Record, typename Describe, typename Convert>
auto describe(const std::filesystem::path& bundle, Describe&& call, Convert&& convert)
    -> EngineResult<std::vector<decltype(convert(std::declval<const Record&>()))>> {
    const std::string path = bundle.string();
    quorl_result result{};
    const std::size_t count = call(path.c_str(), nullptr, 0, &result);
    if (count < 1)
        return Engine::error(static_cast<quorl_status>(result.status), result);
    std::vector<Record> records(count);
    quorl_result again{};
    call(path.c_str(), records.data(), records.size(), &again);
    std::vector<decltype(convert(std::declval<const Record&>()))> out;
    out.reserve(records.size());
    for (const Record& record : records)
        out.push_back(convert(record));
    return out;
}

} // namespace

std::string Engine::roleText(std::uint8_t role) {
    switch (role) {
    case 1: return "instrument";
    case 2: return "note-effect";
    default: return "effect";
    }
}

Engine::Vst3Class Engine::vst3Class(const quorl_vst3_class& record) {
    Vst3Class info;
    info.classID = field(record.class_id);
    info.name = field(record.name);
    info.vendor = field(record.vendor);
    info.version = field(record.version);
    info.subCategories = field(record.sub_categories);
    info.instrument = record.instrument != 0;
    info.role = roleText(record.role);
    return info;
}

ScannedPlugin Engine::scannedClap(const quorl_clap_plugin& record) {
    ScannedPlugin scanned;
    scanned.id = field(record.id);
    scanned.name = field(record.name);
    scanned.vendor = field(record.vendor);
    scanned.version = field(record.version);
    scanned.role = roleText(record.role);
    // The features text is not read: the scanner learns categories elsewhere.
    return scanned;
}

EngineResult<std::vector<Engine::Vst3Class>> Engine::describeVst3(const std::filesystem::path& bundle) {
    return describe<quorl_vst3_class>(bundle, quorl_vst3_describe, vst3Class);
}

EngineResult<std::vector<ScannedPlugin>> Engine::describeClap(const std::filesystem::path& bundle) {
    return describe<quorl_clap_plugin>(bundle, quorl_clap_describe, scannedClap);
}

std::string Engine::Vst3Class::encoded() const {
    nlohmann::ordered_json object;
    object["classID"] = classID;
    object["name"] = name;
    object["vendor"] = vendor;
    object["version"] = version;
    object["subCategories"] = subCategories;
    object["instrument"] = instrument;
    object["role"] = role;
    // A text that is not UTF-8 is written with replacement rather than thrown on.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Engine::Vst3Class> Engine::Vst3Class::decoded(std::string_view text) {
    const nlohmann::json object = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto string = [&](const char* key, std::string& into) {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string())
            return false;
        into = found->get<std::string>();
        return true;
    };
    Vst3Class info;
    const auto instrument = object.find("instrument");
    if (instrument == object.end() || !instrument->is_boolean())
        return std::nullopt;
    info.instrument = instrument->get<bool>();
    if (!string("classID", info.classID) || !string("name", info.name) || !string("vendor", info.vendor) ||
        !string("version", info.version) || !string("subCategories", info.subCategories) ||
        !string("role", info.role))
        return std::nullopt;
    return info;
}

} // namespace quorl::studio
