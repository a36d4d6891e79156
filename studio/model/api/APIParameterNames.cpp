// The parameter-name machinery of the dispatcher: the names a params text accepts, the edit
// distance and the message for a refused name. Characters here are what a person sees as one
// character (grapheme clusters), so a name with a combining accent counts it once.

#include "studio/model/api/APIMethods.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace quorl::studio {

namespace api_names {

// The user-perceived characters of a text, each in its canonical composed form, so that two
// spellings of one accented letter compare equal.
std::vector<QString> graphemesOf(const QString& text) {
    const QString composed = text.normalized(QString::NormalizationForm_C);
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, composed);
    qsizetype at = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > at) out.push_back(composed.mid(at, next - at));
        at = next;
    }
    return out;
}

std::vector<QString> graphemesOf(const std::string& text) { return graphemesOf(QString::fromStdString(text)); }

// The character's first code point decides its class, as for a base letter with marks.
char32_t leadOf(const QString& character) {
    if (character.isEmpty()) return 0;
    return character.at(0).isHighSurrogate() && character.size() > 1
               ? QChar::surrogateToUcs4(character.at(0), character.at(1))
               : character.at(0).unicode();
}
bool isLetter(const QString& c) { return QChar::isLetter(leadOf(c)); }
bool isLetterOrNumber(const QString& c) { return QChar::isLetterOrNumber(leadOf(c)); }
bool isSpace(const QString& c) { return QChar::isSpace(leadOf(c)); }

int graphemeDistance(const std::vector<QString>& a, const std::vector<QString>& b) {
    std::vector<int> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace api_names

using namespace api_names;

std::set<std::string> APIMethods::parameterKeys(const std::string& params) {
    std::set<std::string> names;
    const std::vector<QString> chars = graphemesOf(params);
    int depth = 0;
    bool mayStart = false;
    for (std::size_t i = 0; i < chars.size();) {
        const QString& c = chars[i];
        if (c == u"{" || c == u"[" || c == u"(") {
            if (depth == 0) {
                depth = 1;
                mayStart = c == u"{";
            } else {
                ++depth;
                mayStart = false;
            }
        } else if (c == u"}" || c == u"]" || c == u")") {
            --depth;
        } else if (c == u",") {
            mayStart = true;
        } else if (c == u"|" && depth == 1) {
            mayStart = true;
        } else if (isSpace(c)) {
            // nothing
        } else if (mayStart && depth == 1) {
            if (isLetter(c) || c == u"_") {
                QString name;
                std::size_t j = i;
                while (j < chars.size() && (isLetterOrNumber(chars[j]) || chars[j] == u"_")) name += chars[j++];
                names.insert(name.toStdString());
                mayStart = false;
                i = j; // the character that ended the name is handled as itself
                continue;
            }
            mayStart = false;
        }
        ++i;
    }
    return names;
}

int APIMethods::distance(const std::string& a, const std::string& b) {
    return graphemeDistance(graphemesOf(a), graphemesOf(b));
}

std::string APIMethods::unknownParameter(const std::string& name, const std::string& method,
                                         const std::set<std::string>& allowed) {
    // std::set of UTF-8 texts is already in code-point order.
    const QString lowered = QString::fromStdString(name).toLower();
    const std::vector<QString> loweredChars = graphemesOf(lowered);
    std::optional<std::string> suggestion;
    for (const std::string& candidate : allowed)
        if (graphemesOf(QString::fromStdString(candidate).toLower()) == loweredChars) {
            suggestion = candidate;
            break;
        }
    if (!suggestion && graphemesOf(name).size() >= 4)
        for (const std::string& candidate : allowed) {
            if (graphemesOf(candidate).size() < 4) continue;
            if (graphemeDistance(graphemesOf(QString::fromStdString(candidate).toLower()), loweredChars) <= 2) {
                suggestion = candidate; // the first within reach, not the nearest
                break;
            }
        }
    std::string message = "Unknown parameter \u201C" + name + "\u201D for " + method;
    if (suggestion) message += " (did you mean \u201C" + *suggestion + "\u201D?)";
    message += "; it takes ";
    if (allowed.empty()) {
        message += "none";
    } else {
        bool first = true;
        for (const std::string& each : allowed) {
            if (!first) message += ", ";
            message += each;
            first = false;
        }
    }
    return message;
}

} // namespace quorl::studio
