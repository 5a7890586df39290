// What the listing must show for each file: its rows, in order, built here
// from the header bytes and sums the harness worked out. Into a file every
// byte of a row is known, in the table and in HTML; on a terminal, where
// names and titles are masked, the row from its first number on.
#ifndef VELDRAM_FUZZ_ROW_CHECKS_H
#define VELDRAM_FUZZ_ROW_CHECKS_H

#include <cstdio>
#include <string>
#include <vector>

#include "expected.h"
#include "harness.h"
#include "output_checks.h"

namespace row_checks {

struct Style {
    bool html;
    bool ansi;
    bool producer;
    bool sums;
    harness::Output output;
};

inline Style styleOf(const std::vector<std::string>& words, const harness::Output& output)
{
    const bool html = harness::holds(words, 'h');
    return {html, !html && harness::holds(words, 'a'), harness::holds(words, 'p'), harness::holds(words, 's'), output};
}

inline std::string blanks(size_t used, size_t width)
{
    return std::string(used < width ? width - used : 0, ' ');
}

// The bar between columns as the output shows code page 437 byte 0xB3.
inline std::string bar(const Style& style)
{
    return style.output.terminal && style.output.utf8 ? "\xE2\x94\x82" : "\xB3";
}

// What follows the last slash or backslash.
inline std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link to "", "." or ".." would leave the file: it takes all after the
// last slash instead. Bytes other than letters, digits and a few marks are
// percent-encoded.
inline std::string linkTarget(const std::string& path)
{
    std::string name = baseName(path);
    if (name.empty() || name == "." || name == "..")
        name = path.substr(path.rfind('/') + 1);
    std::string target;
    char escape[4];
    for (unsigned char byte : name) {
        if (output_checks::isLinkByte(byte)) {
            target += static_cast<char>(byte);
        } else {
            snprintf(escape, sizeof escape, "%%%02X", byte);
            target += escape;
        }
    }
    return target;
}

// Header bytes in a page: mark-up as entities, a control byte (below 0x20,
// and 0x7F) as '?', a bidi control as a '?' for each of its bytes.
inline std::string htmlText(const std::string& bytes)
{
    std::string text;
    for (size_t at = 0; at < bytes.size();) {
        if (output_checks::bidiControlAt(bytes, at)) {
            const size_t length = static_cast<unsigned char>(bytes[at]) == 0xD8 ? 2 : 3;
            text.append(length, '?');
            at += length;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x20 || byte == 0x7F) {
            text += '?';
            at++;
            continue;
        }
        switch (bytes[at]) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '"': text += "&quot;"; break;
        default: text += bytes[at];
        }
        at++;
    }
    return text;
}

// The title up to its first zero byte.
inline std::string shownTitle(const std::string& header)
{
    const std::string field = header.substr(expected::kTitle, expected::kTitleSize);
    return field.substr(0, field.find('\0'));
}

// Unit code, device type and version, each as two hex digits between
// before and after.
inline std::string numbers(const std::string& header, const std::string& before, const std::string& after)
{
    std::string text;
    char digits[3];
    for (size_t at : {expected::kUnitCode, expected::kDeviceType, expected::kVersion}) {
        snprintf(digits, sizeof digits, "%02X", expected::byteAt(header, at));
        text += before + digits + after;
    }
    return text;
}

inline std::string noteSuffix(const expected::Row& row, const Style& style)
{
    const std::string notes = expected::rowNotes(row, style.producer, style.sums);
    if (notes.empty())
        return "\n";
    const char* on = style.html ? "<I>" : style.ansi ? "\x1B[35m" : "";
    const char* off = style.html ? "</I>" : style.ansi ? "\x1B[0m" : "";
    return on + (" " + notes) + off + "\n";
}

inline std::string errorPart(const std::string& message, const Style& style)
{
    char text[64];
    snprintf(text, sizeof text, "%-44s", message.c_str());
    const char* on = style.html ? "<I>" : style.ansi ? "\x1B[31m" : "";
    const char* off = style.html ? "</I>" : style.ansi ? "\x1B[0m" : "";
    return std::string(on) + " " + text + " " + off;
}

// A page's row: the link, the title or the error, the rest.
inline std::string htmlRow(const expected::File& file, const expected::Row& row, const Style& style)
{
    // A header whose sums failed keeps its row; its notes say why.
    const std::string& error = row.headerError;
    std::string tail;
    std::string start;
    if (!error.empty()) {
        tail = errorPart(error, style) + "</A>\n";
    } else {
        const std::string title = shownTitle(row.header);
        start = htmlText(title) + blanks(title.size(), 16) + "</A>  " +
                htmlText(row.header.substr(expected::kGameCode, 4)) + "/" +
                htmlText(row.header.substr(expected::kMakerCode, 2));
        tail = numbers(row.header, "  ", "") + " " + noteSuffix(row, style);
    }
    if (style.output.terminal)
        return tail;
    return "<A HREF=\"" + linkTarget(file.argument) + "\">" + start + tail;
}

// A table's row: the name and title, or the error, and the rest.
inline std::string tableRow(const expected::File& file, const expected::Row& row, const Style& style)
{
    // A header whose sums failed keeps its row; its notes say why.
    const std::string& error = row.headerError;
    const std::string line = bar(style);
    std::string tail;
    std::string start;
    if (!error.empty()) {
        tail = line + errorPart(error, style) + line + "\n";
    } else {
        const std::string title = shownTitle(row.header);
        start = line + " " + title + blanks(title.size(), 16) + " " + line + " " +
                row.header.substr(expected::kGameCode, 4) + "/" + row.header.substr(expected::kMakerCode, 2) + " ";
        tail = numbers(row.header, line + " ", " ") + line + noteSuffix(row, style);
    }
    if (style.output.terminal)
        return tail;
    std::string name = baseName(file.argument);
    if (!row.member.empty())
        name += "/" + row.member;
    return line + name + blanks(name.size(), 20) + start + tail;
}

// Every row of every file, in order.
inline const char* rowsFault(const std::string& output, const std::vector<expected::File>& files, const Style& style)
{
    size_t at = 0;
    for (const expected::File& file : files)
        for (const expected::Row& row : file.rows) {
            const std::string text = style.html ? htmlRow(file, row, style) : tableRow(file, row, style);
            at = output.find(text, at);
            if (at == std::string::npos) {
                fputs("expected row:\n", stderr);
                fwrite(text.data(), 1, text.size(), stderr);
                return row.headerError.empty() ? "no row with the header and sums worked out here"
                                               : "no row with the expected error";
            }
            at += text.size();
        }
    return nullptr;
}

}  // namespace row_checks

#endif
