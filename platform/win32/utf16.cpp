// The codec between the driver's UTF-8 and the system's UTF-16, with the
// lone surrogates that a Windows name may hold carried through as WTF-8.
#include "platform/win32/layer.h"

#include <cstdint>

namespace {

bool is_high_surrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

long utf8_from_wide(const wchar_t* wide, std::size_t size, char* text, std::size_t room)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < size; i++) {
        std::uint32_t code = wide[i];
        if (is_high_surrogate(wide[i]) && i + 1 < size && is_low_surrogate(wide[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[i + 1]) - 0xDC00);
            i++;
        }
        const std::size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (out + length + 1 > room)
            return -1;
        switch (length) {
        case 1:
            text[out] = static_cast<char>(code);
            break;
        case 2:
            text[out] = static_cast<char>(0xC0 | code >> 6);
            text[out + 1] = static_cast<char>(0x80 | (code & 0x3F));
            break;
        case 3:
            text[out] = static_cast<char>(0xE0 | code >> 12);
            text[out + 1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text[out + 2] = static_cast<char>(0x80 | (code & 0x3F));
            break;
        default:
            text[out] = static_cast<char>(0xF0 | code >> 18);
            text[out + 1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
            text[out + 2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text[out + 3] = static_cast<char>(0x80 | (code & 0x3F));
            break;
        }
        out += length;
    }
    text[out] = '\0';
    return static_cast<long>(out);
}

long wide_from_utf8(const char* text, wchar_t* wide, std::size_t room)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t out = 0;
    // Whether the last character was a lone high surrogate.
    bool after_high = false;
    while (*bytes != 0) {
        const unsigned lead = *bytes;
        std::size_t length;
        std::uint32_t code;
        std::uint32_t least;
        if (lead < 0x80) {
            length = 1, code = lead, least = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return -1;
        }
        for (std::size_t k = 1; k < length; k++) {
            if ((bytes[k] & 0xC0) != 0x80)
                return -1;
            code = code << 6 | (bytes[k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF)
            return -1;
        // A high and a low surrogate, each written alone, would make the
        // pair of another character, whose own form is its four bytes: the
        // name would have two spellings, and its UTF-8 would not come back
        // as it went.
        if (after_high && is_low_surrogate(code))
            return -1;
        after_high = is_high_surrogate(code);
        const std::size_t units = code < 0x10000 ? 1 : 2;
        if (out + units + 1 > room)
            return -1;
        if (units == 1) {
            wide[out] = static_cast<wchar_t>(code);
        } else {
            wide[out] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            wide[out + 1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        out += units;
        bytes += length;
    }
    wide[out] = L'\0';
    return static_cast<long>(out);
}
