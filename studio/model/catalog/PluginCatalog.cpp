/*
 * Answers which plug-ins can be offered, in which format, and what role an identifier has.
 * Installed units are scanned into components, and entries that describe the same plug-in in
 * several formats are grouped by role, maker and name, with one chosen to stand for the group.
 * Most queries come in two forms: one takes a list, the other passes in the shared store's list.
 * Loading the library also installs the role lookup as a hook for the song's values, which lie
 * below the catalog.
 */
#include "studio/model/catalog/PluginCatalog.h"

#include <QString>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "studio/model/engine/Engine.h"
#include "studio/model/catalog/PluginCatalogStore.h"

namespace quorl::studio {

namespace {

// Lower ranks win. The added 1 keeps 0 free for the preferred format: a format with enum value 2
// gets rank 3, or 0 if it is the preferred one.
std::size_t formatRank(PluginFormat format, PluginFormat preferred) {
    if (format == preferred) return 0;
    // The other formats keep their declaration order behind the preferred one.
    return 1 + static_cast<std::size_t>(format);
}

// The role is part of the key, so an instrument and an effect of the same name stay separate. The
// bar cannot occur in a match key, so maker and name cannot run into each other.
std::string groupKey(const PluginComponent& component) {
    std::string key(rawValue(component.role));
    key += '|';
    key += PluginCatalog::matchKey(component.manufacturer);
    key += '|';
    key += PluginCatalog::matchKey(component.name);
    return key;
}

const std::vector<PluginComponent>& storeList() { return PluginCatalogStore::shared().components(); }

// The hook may be unset, and calling an empty one would throw, so it is tested first and CLAP
// stands in.
PluginFormat preferred() {
    return PluginCatalog::preferredFormat ? PluginCatalog::preferredFormat() : PluginFormat::clap;
}

// Filtering after the grouping loses nothing, because a group never mixes roles.
std::vector<PluginComponent> ofRole(PluginRole role) {
    std::vector<PluginComponent> out = PluginCatalog::offered();
    std::erase_if(out, [role](const PluginComponent& c) { return c.role != role; });
    return out;
}

} // namespace

// Reads the highest byte first: 0x61756678 gives "aufx". Bytes outside printable ASCII become '?',
// so such a code cannot be recovered from its text.
std::string PluginCatalog::fourCC(std::uint32_t code) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>((code >> (8 * (3 - i))) & 0xFF);
        if (byte >= 32 && byte <= 126) text[static_cast<std::size_t>(i)] = static_cast<char>(byte);
    }
    return text;
}

// The inverse of fourCC for printable codes. It needs exactly four bytes, and the cast to unsigned
// keeps a byte above 0x7F from setting the higher bits through sign extension.
std::optional<std::uint32_t> PluginCatalog::code(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

// The order of type, subtype and maker is what description expects when it reads the text back.
std::string PluginCatalog::identifier(const AudioComponentDescription& description) {
    return fourCC(description.type) + ":" + fourCC(description.subType) + ":" + fourCC(description.manufacturer);
}

// Splits at each colon and accepts exactly three pieces of four bytes. "aufx:abcd" has two pieces
// and gives nothing, and so does an identifier with a colon inside one of its codes.
std::optional<AudioComponentDescription> PluginCatalog::description(std::string_view identifier) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = identifier.find(':', start);
        // Empty pieces are kept, so "aufx::abcd" still counts three and is then refused because
        // the middle one is not four bytes long.
        pieces.push_back(identifier.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (pieces.size() != 3) return std::nullopt;
    const auto type = code(pieces[0]);
    const auto subType = code(pieces[1]);
    const auto manufacturer = code(pieces[2]);
    if (!type || !subType || !manufacturer) return std::nullopt;
    return AudioComponentDescription{*type, *subType, *manufacturer, 0, 0};
}

// Asks the registry once for each kind, so the result is ordered by the table below. The role
// comes from the table, not from the unit.
std::vector<PluginComponent> PluginCatalog::scanAudioUnits() {
    struct Kind {
        const char* type;
        const char* typeName;
        PluginRole role;
    };
    static constexpr Kind kinds[] = {{"aufx", "Effect", PluginRole::effect},
                                     {"aumf", "Music Effect", PluginRole::effect},
                                     {"aumu", "Instrument", PluginRole::instrument},
                                     {"aumi", "MIDI Processor", PluginRole::noteEffect}};
    std::vector<PluginComponent> out;
    for (const Kind& kind : kinds) {
        AudioComponentDescription filter;
        // The optional is read without a test because each type in the table has four characters.
        // A new entry must have four as well.
        filter.type = *code(kind.type);
        // The registry keeps codes, not names: the codes stand in for the unit's and maker's names.
        for (const AudioComponentDescription& found : platform::au::ComponentRegistry::find(filter))
            out.push_back(PluginComponent{identifier(found), fourCC(found.subType), fourCC(found.manufacturer),
                                          PluginFormat::audioUnit, kind.role, std::nullopt, std::nullopt, kind.typeName});
    }
    return out;
}

// Makes spellings comparable by dropping case, spaces and punctuation: "Big Verb 2" and
// "big-verb2" both become "bigverb2". The result is for comparing, not for display.
std::string PluginCatalog::matchKey(std::string_view text) {
    // Most names are ASCII: lower-case and keep letters and digits without leaving UTF-8.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            if (c >= 'A' && c <= 'Z') out += static_cast<char>(c + 32);
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
        }
        return out;
    }
    const QString lowered = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
    QString kept;
    kept.reserve(lowered.size());
    // Walks whole code points, because a character outside the basic plane takes two QChars and
    // could not be classified by halves. Combining marks are kept, so a letter with a separate
    // accent does not turn into the plain letter.
    for (const char32_t scalar : lowered.toUcs4()) {
        const auto category = QChar::category(scalar);
        const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                          category == QChar::Mark_Enclosing;
        if (mark || QChar::isLetterOrNumber(scalar)) kept.append(QString::fromUcs4(&scalar, 1));
    }
    return kept.toStdString();
}

// Built from the engine's device table on the first call and then kept, so the reference stays
// valid. The brand name stands as the maker of each entry.
const std::vector<PluginComponent>& PluginCatalog::stock() {
    static const std::vector<PluginComponent> entries = [] {
        std::vector<PluginComponent> made;
        for (const Engine::StockDevice& device : Engine::stockDevices())
            made.push_back(PluginComponent{device.identity, device.name, brandName(), PluginFormat::stock, device.role,
                                           std::nullopt, std::nullopt, device.category});
        return made;
    }();
    return entries;
}

// Returns one entry for each group of formats, placed where the chosen entry stands in the list
// rather than where the group first occurs.
std::vector<PluginComponent> PluginCatalog::offered(const std::vector<PluginComponent>& list, PluginFormat preferredFormat) {
    // One pass to group, one to choose: the keys are worked out once per entry.
    std::vector<std::string> keys;
    keys.reserve(list.size());
    // The map's keys are views into the strings in keys. That vector is filled before the first
    // view is taken and must not change while the map is in use.
    std::unordered_map<std::string_view, std::vector<std::size_t>> groups;
    groups.reserve(list.size());
    for (const PluginComponent& component : list) keys.push_back(groupKey(component));
    for (std::size_t i = 0; i < list.size(); ++i) groups[keys[i]].push_back(i);
    std::vector<PluginComponent> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::vector<std::size_t>& group = groups[keys[i]];
        // The comparison below is strict, so of two entries with the same rank the earlier stays.
        // With CLAP preferred, a group of VST3 and CLAP yields the CLAP entry wherever it stands.
        std::size_t chosen = group.front();
        for (std::size_t member : group)
            if (formatRank(list[member].format, preferredFormat) < formatRank(list[chosen].format, preferredFormat))
                chosen = member;
        if (list[chosen].identifier != list[i].identifier) continue;
        PluginComponent copy = list[i];
        // The chosen entry takes over the categories of the whole group, so a search by category
        // also finds what only another format states. "Effect" and "Reverb|Stereo" become
        // "Effect|Reverb|Stereo"; repeats are not removed.
        std::string categories;
        for (std::size_t member : group) {
            if (list[member].categories.empty()) continue;
            if (!categories.empty()) categories += '|';
            categories += list[member].categories;
        }
        copy.categories = std::move(categories);
        out.push_back(std::move(copy));
    }
    return out;
}

// Grouping runs anew on each call, here and in the three role queries, so a changed store list or
// preference takes effect at once.
std::vector<PluginComponent> PluginCatalog::offered() { return offered(storeList(), preferred()); }
std::vector<PluginComponent> PluginCatalog::effects() { return ofRole(PluginRole::effect); }
std::vector<PluginComponent> PluginCatalog::instruments() { return ofRole(PluginRole::instrument); }
std::vector<PluginComponent> PluginCatalog::noteEffects() { return ofRole(PluginRole::noteEffect); }

std::vector<PluginComponent> PluginCatalog::formats(const PluginComponent& component,
                                                    const std::vector<PluginComponent>& list) {
    // Finds the other formats by the same key that offered groups by, so the two agree on what
    // counts as one plug-in. The result keeps the list's order and holds the component itself only
    // if it is listed.
    const std::string key = groupKey(component);
    std::vector<PluginComponent> out;
    for (const PluginComponent& entry : list)
        if (entry.role == component.role && groupKey(entry) == key) out.push_back(entry);
    return out;
}

std::vector<PluginComponent> PluginCatalog::formats(const PluginComponent& component) {
    return formats(component, storeList());
}

// A listed entry decides the role. Identifiers not on the list, such as those of a plug-in that is
// not installed, are judged from their text by identifierRole.
PluginRole PluginCatalog::role(std::string_view identifier, const std::vector<PluginComponent>& list) {
    for (const PluginComponent& entry : list)
        if (entry.identifier == identifier) return entry.role;
    return identifierRole(identifier);
}

PluginRole PluginCatalog::role(std::string_view identifier) { return role(identifier, storeList()); }

namespace {

// The song's values sit below the catalog and ask it for a device's role through this hook,
// set once as the library loads: before any of them can ask.
[[maybe_unused]] const bool listedRoleSet =
    (listedRole = [](std::string_view identifier) { return PluginCatalog::role(identifier); }, true);

} // namespace

// Both conditions must hold: one of the three prefixes and an entry in the list. Identifiers from
// the Audio Unit scan start with a type code such as "aufx:", so they give nothing even when
// listed.
std::optional<PluginComponent> PluginCatalog::engineHosted(std::string_view identifier,
                                                           const std::vector<PluginComponent>& list) {
    if (!identifier.starts_with("vst3:") && !identifier.starts_with("clap:") && !identifier.starts_with("stock:"))
        return std::nullopt;
    for (const PluginComponent& entry : list)
        if (entry.identifier == identifier) return entry;
    return std::nullopt;
}

std::optional<PluginComponent> PluginCatalog::engineHosted(std::string_view identifier) {
    return engineHosted(identifier, storeList());
}

} // namespace quorl::studio
