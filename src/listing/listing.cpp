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

const char kHtmlOpening[] = "<PRE><HR><B>Name              IDs      UC  DT  VE </B><HR>";
const char kHtmlClosing[] = "<HR>\n</PRE>";
const char kHtmlNumbersFormat[] = "  %02X  %02X  %02X ";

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

const StyleMarkers* markers(const Listing* listing)
{
    return &kMarkers[static_cast<int>(listing->style)];
}

size_t columnWidth(const Listing* listing, int column)
{
    return column == 0 ? listing->nameWidth : kColumnWidths[column];
}

void writeFrameByte(const Listing* listing, unsigned char byte)
{
    writeCp437Byte(stdout, byte, &listing->form);
}

void writeBlanks(size_t used, size_t width)
{
    if (used < width)
        printf("%*s", static_cast<int>(width - used), "");
}

void writeRule(const Listing* listing, const unsigned char* ends)
{
    writeFrameByte(listing, ends[0]);
    for (int column = 0; column < kColumns; column++) {
        for (size_t i = 0; i < columnWidth(listing, column); i++)
            writeFrameByte(listing, kHorizontal);
        writeFrameByte(listing, column < kColumns - 1 ? ends[1] : ends[2]);
    }
    putchar('\n');
}

void writeHeadingLine(const Listing* listing)
{
    writeFrameByte(listing, kVertical);
    for (int column = 0; column < kColumns; column++) {
        fputs(kHeadings[column], stdout);
        writeBlanks(strlen(kHeadings[column]), columnWidth(listing, column));
        writeFrameByte(listing, kVertical);
    }
    putchar('\n');
}

// Title and code bytes are code page 437 text from anyone's file.
size_t writeHeaderText(const Listing* listing, const void* bytes, size_t count)
{
    return writeOutsideText(stdout, static_cast<const char*>(bytes), count, TextSource::cp437, &listing->form);
}

// The title padded by the columns it takes, not by its bytes or entities,
// so that the columns line up.
void writeTitle(const Listing* listing, const CartridgeHeader* header)
{
    char title[kTitleBufferSize];
    extractTitle(header, title);
    writeBlanks(writeHeaderText(listing, title, strlen(title)), kTitleWidth);
}

void writeCodes(const Listing* listing, const CartridgeHeader* header)
{
    writeHeaderText(listing, header->gameCode, sizeof header->gameCode);
    putchar('/');
    writeHeaderText(listing, header->makerCode, sizeof header->makerCode);
}

// Bytes a link target may carry as they are; every other byte is
// percent-encoded, so the link always names the file and nothing else.
bool isUrlSafe(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || (byte != '\0' && strchr("-._~!$'()*+,;=@", byte) != nullptr);
}

const char* linkTarget(const RowName* name)
{
    return name->link != nullptr ? name->link : name->file;
}

// A row with nowhere to link to is its text alone.
void writeHtmlLinkEnd(const RowName* name)
{
    if (*linkTarget(name) != '\0')
        fputs("</A>", stdout);
}

void writeHtmlLinkStart(const RowName* name)
{
    const char* target = linkTarget(name);
    if (*target == '\0')
        return;
    // A link given is a path whose slashes part its segments; a name is one
    // segment, a slash in it encoded like any other byte.
    const bool path = name->link != nullptr;
    fputs("<A HREF=\"", stdout);
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(target); *byte != '\0'; byte++)
        if (isUrlSafe(*byte) || (path && *byte == '/'))
            putchar(*byte);
        else
            printf("%%%02X", *byte);
    fputs("\">", stdout);
}

// The left edge and the File column: the name left-aligned in its width and
// whole when longer. A member's path follows its archive's name after a
// slash; it goes through the same masking. On a terminal the column was
// sized from the arguments before any archive or folder was read, so a
// longer member row or walked path overflows, as a long name does in a file.
void writeNameField(const Listing* listing, const RowName* name)
{
    writeFrameByte(listing, kVertical);
    size_t used = writeOutsideText(stdout, name->file, strlen(name->file), TextSource::argument, &listing->form);
    if (name->member != nullptr) {
        putchar('/');
        used += 1 + writeOutsideText(stdout, name->member, strlen(name->member), TextSource::argument, &listing->form);
    }
    writeBlanks(used, listing->nameWidth);
}

// The message across the columns after File, in the error colour, and the
// right edge.
void writeMessageCells(const Listing* listing, const char* message)
{
    const StyleMarkers* marks = markers(listing);
    writeFrameByte(listing, kVertical);
    printf(kErrorMessageFormat, marks->errorOn, message, marks->errorOff);
    writeFrameByte(listing, kVertical);
}

void printHtmlFileRow(const Listing* listing, const RowName* name, const CartridgeHeader* header)
{
    writeHtmlLinkStart(name);
    writeTitle(listing, header);
    writeHtmlLinkEnd(name);
    fputs("  ", stdout);
    writeCodes(listing, header);
    printf(kHtmlNumbersFormat, header->unitCode, header->deviceType, header->version);
}

}  // namespace

void selectListingStyle(Listing* listing, const ListingOptions* options, const TextForm* output)
{
    listing->style = options->html   ? ListingStyle::html
                     : options->ansi ? ListingStyle::ansi
                                     : ListingStyle::plain;
    listing->form = *output;
    listing->form.html = listing->style == ListingStyle::html;
    listing->nameWidth = kColumnWidths[0];
}

void widenNameColumn(Listing* listing, const char* name)
{
    if (!listing->form.terminal || !listing->form.utf8)
        return;
    size_t width = writeOutsideText(nullptr, name, strlen(name), TextSource::argument, &listing->form);
    if (width > listing->nameWidth)
        listing->nameWidth = width;
}

void writeOpening(const Listing* listing)
{
    if (listing->style == ListingStyle::html) {
        puts(kHtmlOpening);
        return;
    }
    writeRule(listing, kTopRule);
    writeHeadingLine(listing);
    writeRule(listing, kSeparatorRule);
}

void printFileRow(const Listing* listing, const RowName* name, const CartridgeHeader* header)
{
    if (listing->style == ListingStyle::html) {
        printHtmlFileRow(listing, name, header);
        return;
    }
    writeNameField(listing, name);
    writeFrameByte(listing, kVertical);
    putchar(' ');
    writeTitle(listing, header);
    putchar(' ');
    writeFrameByte(listing, kVertical);
    putchar(' ');
    writeCodes(listing, header);
    putchar(' ');
    for (unsigned byte : {header->unitCode, header->deviceType, header->version}) {
        writeFrameByte(listing, kVertical);
        printf(kNumberField, byte);
    }
    writeFrameByte(listing, kVertical);
}

void writeNotePieces(const Listing* listing, const NotePiece* pieces, size_t count)
{
    if (count == 0) {
        puts("");
        return;
    }
    printf("%s ", markers(listing)->noteOn);
    for (size_t i = 0; i < count; i++)
        if (pieces[i].outside)
            writeOutsideText(stdout, pieces[i].text, strlen(pieces[i].text), TextSource::argument, &listing->form);
        else
            fputs(pieces[i].text, stdout);
    printf("%s\n", markers(listing)->noteOff);
}

void printErrorRow(const Listing* listing, const RowName* name, const char* message)
{
    const StyleMarkers* marks = markers(listing);
    if (listing->style == ListingStyle::html) {
        writeHtmlLinkStart(name);
        printf(kErrorMessageFormat, marks->errorOn, message, marks->errorOff);
        writeHtmlLinkEnd(name);
        putchar('\n');
        return;
    }
    writeNameField(listing, name);
    writeMessageCells(listing, message);
    putchar('\n');
}

void printUnlinkedRow(const Listing* listing, const char* message)
{
    const StyleMarkers* marks = markers(listing);
    if (listing->style == ListingStyle::html) {
        printf(kErrorMessageFormat, marks->errorOn, message, marks->errorOff);
        return;
    }
    const RowName none = {"", nullptr, nullptr};
    writeNameField(listing, &none);
    writeMessageCells(listing, message);
}

void writeClosing(const Listing* listing)
{
    if (listing->style == ListingStyle::html)
        puts(kHtmlClosing);
    else
        writeRule(listing, kBottomRule);
}
