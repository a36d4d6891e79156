/*
 * Turns an error number into a sentence: the switch answers common numbers with fixed text, others
 * go to the C library, and the bare number is the last resort.
 */
#include "core/foundation/SystemErrorText.h"

#include <cerrno>
#include <cstring>

namespace quorl::foundation {

std::string systemErrorText(int error) {
    switch (error) {
    case ENOSPC: return "No space left on the disk";
    case EDQUOT: return "The disk quota is used up";
    case ENOENT: return "The folder doesn't exist";
    case EISDIR: return "That is a folder, not a file";
    case ENOTDIR: return "Part of the path is a file, not a folder";
    case EACCES:
    case EPERM: return "Permission to write there was refused";
    case EROFS: return "The disk is read-only";
    case EFBIG: return "The file is too large for its format";
    case EIO: return "The disk could not be read or written";
    case ENAMETOOLONG: return "The file name is too long";
    case EEXIST: return "A file already exists there";
    case ENFILE:
    case EMFILE: return "Too many files are open";
    case ENOMEM: return "Not enough memory";
    case ELOOP: return "The path has too many links";
    case ETXTBSY: return "The file is in use";
    default: break;
    }
    // On the stack, so calls on different threads never write to the same buffer.
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    // Keeps the result from being empty: if the library gave no text for 5000, the caller would
    // get "Error 5000".
    if (text == nullptr || text[0] == '\0') return "Error " + std::to_string(error);
    // Copied into the returned string before `buffer`, where the text may lie, goes out of scope.
    return text;
}

} // namespace quorl::foundation
