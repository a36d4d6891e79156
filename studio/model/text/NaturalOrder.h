#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace quorl::studio {

// Names in the order a file browser lists them: letters without regard to case, runs of
// digits by their value ("Take 2" before "Take 10"). Our own rule rather than a collator's,
// so the order is the same under every locale, the C locale of test runs included.
//
// Names that differ only in case or in leading zeros compare equal, so a stable sort keeps
// such names in the order it was given them.
namespace NaturalOrder {

// The form `compareKeys` reads: the text case-folded. Made once per name when a list is
// sorted, so a sort does not fold the same name at every comparison.
QString key(std::string_view text);
QString key(const QString& text);
// < 0, 0 or > 0 for two keys made by `key`.
int compareKeys(const QString& a, const QString& b) noexcept;
// Both texts folded and compared.
int compare(std::string_view a, std::string_view b);

// The same order over UTF-8: `bytesKey` folds case (ASCII without a detour through QString),
// and `compareBytes` compares two such keys byte by byte, which for UTF-8 is the order of their
// code points. For sorting many names.
std::string bytesKey(std::string_view text);
int compareBytes(std::string_view a, std::string_view b) noexcept;

} // namespace NaturalOrder
} // namespace quorl::studio
