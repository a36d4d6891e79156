#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

namespace quorl::studio {

// The most user-perceived characters of one text a view measures or draws. Widths and
// elision cost time in proportion to the text given them: a name of many megabytes, drawn
// whole on every paint, would hold the window still for seconds. No view is wide enough to
// show more than this, so nothing visible is lost; the model keeps the whole text.
inline constexpr int kMostShownCharacters = 1024;

// The start of `text` that views measure and draw: the whole of a text of at most
// kMostShownCharacters user-perceived characters, else its first ones followed by "…", so
// that a view wide enough for all of them still shows that the text goes on. Costs time in
// proportion to what it keeps, never to the whole text.
QString boundedText(QStringView text);
// The same, from the model's UTF-8 text: only the bytes kept are converted.
QString boundedText(std::string_view utf8);

} // namespace quorl::studio
