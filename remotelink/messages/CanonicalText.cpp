/*
 * Compares and repairs UTF-8 text through ICU, with UTF-16 as the form in between. Both entry
 * points first decode the bytes, which turns invalid sequences into U+FFFD; one then normalizes
 * two texts to NFC and compares them, the other encodes the result back to UTF-8. ICU failures
 * come back as values, an empty string or the text unnormalized, and nothing is shared between
 * calls.
 */
#include "remotelink/messages/CanonicalText.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>
#include <vector>

namespace quorl::remotelink {

namespace canonical_text_detail {

std::u16string utf16Of(std::string_view bytes) {
    if (bytes.size() > std::size_t(INT32_MAX / 2)) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    int32_t substitutions = 0;
    // With no destination this call just measures, so U_BUFFER_OVERFLOW_ERROR is the expected
    // outcome. ICU calls return at once on a failed status, hence the reset before the second
    // call.
    u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), int32_t(bytes.size()), 0xFFFD, &substitutions, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::u16string text(std::size_t(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), length, nullptr, bytes.data(), int32_t(bytes.size()), 0xFFFD, &substitutions,
                         &status);
    // A buffer of exactly `length` units leaves no room for a terminator; ICU reports that as a
    // warning, which U_FAILURE lets through.
    return U_FAILURE(status) ? std::u16string() : text;
}

std::u16string nfcOf(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return text;
    const int32_t size = int32_t(text.size());
    if (unorm2_isNormalized(nfc, text.data(), size, &status) && U_SUCCESS(status)) return text;
    status = U_ZERO_ERROR;
    const int32_t length = unorm2_normalize(nfc, text.data(), size, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
    std::u16string normal(std::size_t(length), u'\0');
    status = U_ZERO_ERROR;
    unorm2_normalize(nfc, text.data(), size, normal.data(), length, &status);
    return U_FAILURE(status) ? text : normal;
}

} // namespace canonical_text_detail

bool canonicallyEqual(std::string_view a, std::string_view b) {
    using namespace canonical_text_detail;
    // Equal bytes need no decoding. Otherwise C3 A9 and 65 CC 81 both normalize to U+00E9 and
    // match.
    if (a == b) return true;
    return nfcOf(utf16Of(a)) == nfcOf(utf16Of(b));
}

std::string validUtf8(std::string_view bytes) {
    const std::u16string text = canonical_text_detail::utf16Of(bytes);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, text.data(), int32_t(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::string result(std::size_t(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), length, nullptr, text.data(), int32_t(text.size()), &status);
    return U_FAILURE(status) ? std::string() : result;
}

} // namespace quorl::remotelink
