#include "listing/listing.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Code page 437 frame bytes: the two ends and the joint of each rule, the
// line along a rule and the bar between columns.
const unsigned char kTopRule[] = {0xDA, 0xC2, 0xBF};
const unsigned char kSeparatorRule[] = {0xC3, 0xC5, 0xB4};
const unsigned char kBottomRule[] = {0xC0, 0xC1, 0xD9};
const unsigned char kHorizontal = 0xC4;
const unsigned char kVertical = 0xB3;

// The File column first; only it may grow.
constexpr int kColumns = 6;
const size_t kColumnWidths[kColumns] = {20, 18, 9, 4, 4, 4};
const char* const kHeadings[kColumns] = {" File", " Name", " IDs", " UC ", " DT ", " VE "};
constexpr size_t kTitleWidth = 16;

const char kNumberField[] = " %02X ";
const char kErrorMessageFormat[] = "%s %-44s %s";
const char kNoteSuffixFormat[] = "%s %s%s\n";

const char kHtmlOpening[] = "<PRE><HR><B>Name              IDs      UC  DT  VE </B><HR>";
const char kHtmlClosing[] = "<HR>\n</PRE>";
const char kHtmlNumbersFormat[] = "  %02X  %02X  %02X ";
const char kHtmlErrorFormat[] = "%s %-44s %s</A>\n";

struct StyleMarkers {
    const char* errorOn;
    const char* errorOff;
    const char* noteOn;
    const char* noteOff;
};

const StyleMarkers kMarkers[] = {
    /* plain */ {"", "", "", ""},
    /* ansi  */ {"\x1B[31m", "\x1B[0m", "\x1B[35m", "\x1B[0m"},
    /* html  */ {"<I>", "</I>", "<I>", "</I>"},
};

ListingStyle listingStyle = ListingStyle::plain;
TextForm textForm = {false, false, false};
size_t nameWidth = kColumnWidths[0];

const StyleMarkers* markers()
{
    return &kMarkers[static_cast<int>(listingStyle)];
}

size_t columnWidth(int column)
{
    return column == 0 ? nameWidth : kColumnWidths[column];
}

void writeFrameByte(unsigned char byte)
{
    writeCp437Byte(stdout, byte, &textForm);
}

void writeBlanks(size_t used, size_t width)
{
    if (used < width)
        printf("%*s", static_cast<int>(width - used), "");
}

void writeRule(const unsigned char* ends)
{
    writeFrameByte(ends[0]);
    for (int column = 0; column < kColumns; column++) {
        for (size_t i = 0; i < columnWidth(column); i++)
            writeFrameByte(kHorizontal);
        writeFrameByte(column < kColumns - 1 ? ends[1] : ends[2]);
    }
    putchar('\n');
}

void writeHeadingLine()
{
    writeFrameByte(kVertical);
    for (int column = 0; column < kColumns; column++) {
        fputs(kHeadings[column], stdout);
        writeBlanks(strlen(kHeadings[column]), columnWidth(column));
        writeFrameByte(kVertical);
    }
    putchar('\n');
}

// Title and code bytes are code page 437 text from anyone's file.
size_t writeHeaderText(const void* bytes, size_t count)
{
    return writeOutsideText(stdout, static_cast<const char*>(bytes), count, TextSource::cp437, &textForm);
}

// The title padded by the columns it takes, not by its bytes or entities,
// so that the columns line up.
void writeTitle(const CartridgeHeader* header)
{
    const char* title = extractTitle(header);
    writeBlanks(writeHeaderText(title, strlen(title)), kTitleWidth);
}

void writeCodes(const CartridgeHeader* header)
{
    writeHeaderText(header->gameCode, sizeof header->gameCode);
    putchar('/');
    writeHeaderText(header->makerCode, sizeof header->makerCode);
}

// Bytes a link target may carry as they are; every other byte is
// percent-encoded, so the link always names the file and nothing else.
bool isUrlSafe(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || (byte != '\0' && strchr("-._~!$'()*+,;=@", byte) != nullptr);
}

void writeHtmlLinkStart(const RowName* name)
{
    const char* target = name->link != nullptr ? name->link : name->file;
    fputs("<A HREF=\"", stdout);
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(target); *byte != '\0'; byte++)
        if (isUrlSafe(*byte))
            putchar(*byte);
        else
            printf("%%%02X", *byte);
    fputs("\">", stdout);
}

// The left edge and the File column: the name left-aligned in its width and
// whole when longer. A member's path follows its archive's name after a
// slash, which no base name holds; it goes through the same masking. On a
// terminal the column was sized from the arguments before any archive was
// read, so a longer member row overflows, as a long name does in a file.
void writeNameField(const RowName* name)
{
    writeFrameByte(kVertical);
    size_t used = writeOutsideText(stdout, name->file, strlen(name->file), TextSource::argument, &textForm);
    if (name->member != nullptr) {
        putchar('/');
        used += 1 + writeOutsideText(stdout, name->member, strlen(name->member), TextSource::argument, &textForm);
    }
    writeBlanks(used, nameWidth);
}

void printHtmlFileRow(const RowName* name, const CartridgeHeader* header)
{
    writeHtmlLinkStart(name);
    writeTitle(header);
    fputs("</A>  ", stdout);
    writeCodes(header);
    printf(kHtmlNumbersFormat, header->unitCode, header->deviceType, header->version);
}

}  // namespace

void selectListingStyle(const ListingOptions* options, const TextForm* output)
{
    listingStyle = options->html   ? ListingStyle::html
                   : options->ansi ? ListingStyle::ansi
                                   : ListingStyle::plain;
    textForm = *output;
    textForm.html = listingStyle == ListingStyle::html;
    nameWidth = kColumnWidths[0];
}

void widenNameColumn(const char* name)
{
    if (!textForm.terminal || !textForm.utf8)
        return;
    size_t width = writeOutsideText(nullptr, name, strlen(name), TextSource::argument, &textForm);
    if (width > nameWidth)
        nameWidth = width;
}

void writeOpening()
{
    if (listingStyle == ListingStyle::html) {
        puts(kHtmlOpening);
        return;
    }
    writeRule(kTopRule);
    writeHeadingLine();
    writeRule(kSeparatorRule);
}

void printFileRow(const char* name, const CartridgeHeader* header)
{
    const RowName file = {name, nullptr, nullptr};
    printFileRow(&file, header);
}

void printFileRow(const RowName* name, const CartridgeHeader* header)
{
    if (listingStyle == ListingStyle::html) {
        printHtmlFileRow(name, header);
        return;
    }
    writeNameField(name);
    writeFrameByte(kVertical);
    putchar(' ');
    writeTitle(header);
    putchar(' ');
    writeFrameByte(kVertical);
    putchar(' ');
    writeCodes(header);
    putchar(' ');
    for (unsigned byte : {header->unitCode, header->deviceType, header->version}) {
        writeFrameByte(kVertical);
        printf(kNumberField, byte);
    }
    writeFrameByte(kVertical);
}

void writeNoteSuffix(const char* notes)
{
    if (notes[0] == '\0')
        puts("");
    else
        printf(kNoteSuffixFormat, markers()->noteOn, notes, markers()->noteOff);
}

void printErrorRow(const char* name, const char* message)
{
    const RowName file = {name, nullptr, nullptr};
    printErrorRow(&file, message);
}

void printErrorRow(const RowName* name, const char* message)
{
    if (listingStyle == ListingStyle::html) {
        writeHtmlLinkStart(name);
        printf(kHtmlErrorFormat, markers()->errorOn, message, markers()->errorOff);
        return;
    }
    writeNameField(name);
    writeFrameByte(kVertical);
    printf(kErrorMessageFormat, markers()->errorOn, message, markers()->errorOff);
    writeFrameByte(kVertical);
    putchar('\n');
}

void writeClosing()
{
    if (listingStyle == ListingStyle::html)
        puts(kHtmlClosing);
    else
        writeRule(kBottomRule);
}
