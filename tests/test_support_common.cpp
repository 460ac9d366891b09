// The parts of the test helpers that need no system service, shared by
// the test programs of every system.
#include "test_support.h"

// The build hands over the version that the banner prints.
const char* const startup_text =
    "Quex version " QUEX_VERSION_TEXT "   Uses:\n\n"
    "The RSA Data Security, Inc. MD4 Message-Digest Algorithm\n"
    "The RSA Data Security, Inc. MD5 Message-Digest Algorithm\n"
    "\n";

const char* const processor_text = "386 or better processor detected.\n\n";

// Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal
// followed by + on a std::string.
std::string report_line(const std::string& algorithm, const std::string& hex, const std::string& path)
{
    std::string line(" ");
    line.append(hex).append("  ").append(algorithm).append("  ").append(path).append("\n");
    return line;
}

std::string md5_line(const std::string& hex, const std::string& path)
{
    return report_line("MD5", hex, path);
}

std::string md4_line(const std::string& hex, const std::string& path)
{
    return report_line("MD4", hex, path);
}

std::string pattern_bytes(std::size_t n)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; i++)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < n; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool fold_line_ends(std::string* text)
{
    std::string folded;
    bool all_crlf = true;
    for (std::size_t i = 0; i < text->size(); i++) {
        const char c = (*text)[i];
        if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')
            continue;
        if (c == '\n' && (i == 0 || (*text)[i - 1] != '\r'))
            all_crlf = false;
        folded += c;
    }
    *text = folded;
    return all_crlf;
}
