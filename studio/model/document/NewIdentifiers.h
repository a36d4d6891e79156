#pragma once

// Included by the session's command files only: it brings in QUuid.

#include <QUuid>

#include <string>
#include <string_view>

namespace quorl::studio {

enum class IdentifierCase { lower, upper };

// A new entity id made before the engine is asked: the kind's word, a hyphen and a fresh UUID
// in its 36-character hyphenated text form ("track-3f2a…"). The engine keeps the id it is given.
inline std::string newIdentifier(std::string_view kind, IdentifierCase letters = IdentifierCase::lower) {
    QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    uuid = letters == IdentifierCase::lower ? uuid.toLower() : uuid.toUpper();
    return std::string(kind) + "-" + uuid.toStdString();
}

} // namespace quorl::studio
