#include "listing/listing.h"

#include <cstdio>
#include <cstring>

namespace {

// Code page 437 frame bytes, kept as separate literals so that a following
// hex digit never extends the escape.
#define H4 "\xC4\xC4\xC4\xC4"
#define H9 H4 H4 "\xC4"
#define H18 H9 H9
#define H20 H18 "\xC4\xC4"
#define V "\xB3"

const char kTopLine[] = "\xDA" H20 "\xC2" H18 "\xC2" H9 "\xC2" H4 "\xC2" H4 "\xC2" H4 "\xBF";
const char kHeadingLine[] =
    V " File               " V " Name             " V " IDs     " V " UC " V " DT " V " VE " V;
const char kSeparatorLine[] = "\xC3" H20 "\xC5" H18 "\xC5" H9 "\xC5" H4 "\xC5" H4 "\xC5" H4 "\xB4";
const char kBottomLine[] = "\xC0" H20 "\xC1" H18 "\xC1" H9 "\xC1" H4 "\xC1" H4 "\xC1" H4 "\xD9";

// Both rows begin with the File column, written by writeNameField.
const char kDataRowFormat[] = V " %-16s " V " %c%c%c%c/%c%c " V " %02X " V " %02X " V " %02X " V;
const char kErrorRowFormat[] = V "%s %-44s %s" V "\n";
const char kFrameEdge[] = V;
constexpr int kNameWidth = 20;
const char kNoteSuffixFormat[] = "%s %s%s\n";

const char kHtmlOpening[] = "<PRE><HR><B>Name              IDs      UC  DT  VE </B><HR>";
const char kHtmlClosing[] = "<HR>\n</PRE>";
const char kHtmlNumbersFormat[] = "  %02X  %02X  %02X ";
const char kHtmlErrorFormat[] = "%s %-44s %s</A>\n";
constexpr int kHtmlTitleWidth = 16;

#undef H4
#undef H9
#undef H18
#undef H20
#undef V

constexpr size_t kFrameWidth = 1 + 20 + 1 + 18 + 1 + 9 + 1 + 4 + 1 + 4 + 1 + 4 + 1;
static_assert(sizeof kTopLine - 1 == kFrameWidth, "top line width");
static_assert(sizeof kHeadingLine - 1 == kFrameWidth, "heading width");
static_assert(sizeof kSeparatorLine - 1 == kFrameWidth, "separator width");
static_assert(sizeof kBottomLine - 1 == kFrameWidth, "bottom line width");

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
bool onTerminal = false;

const StyleMarkers* markers()
{
    return &kMarkers[static_cast<int>(listingStyle)];
}

// Bytes a link target may carry as they are; every other byte is
// percent-encoded, so the link always names the file and nothing else.
bool isUrlSafe(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || (byte != '\0' && strchr("-._~!$'()*+,;=@", byte) != nullptr);
}

void writeHtmlLinkStart(const char* name)
{
    fputs("<A HREF=\"", stdout);
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(name); *byte != '\0'; byte++)
        if (isUrlSafe(*byte))
            putchar(*byte);
        else
            printf("%%%02X", *byte);
    fputs("\">", stdout);
}

bool isControlByte(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// Names and header bytes come from anyone's file: mark-up characters become
// entities.
void writeHtmlByte(unsigned char byte, bool terminal)
{
    unsigned char shown = shownByte(byte, terminal);
    switch (shown) {
    case '&': fputs("&amp;", stdout); break;
    case '<': fputs("&lt;", stdout); break;
    case '>': fputs("&gt;", stdout); break;
    case '"': fputs("&quot;", stdout); break;
    default: putchar(shown);
    }
}

void writeHtmlBytes(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        writeHtmlByte(bytes[i], onTerminal);
}

// The title is padded by its own length, not that of its entities, so that
// the columns line up on the page.
void writeHtmlTitle(const char* title)
{
    size_t length = strlen(title);
    writeHtmlBytes(reinterpret_cast<const uint8_t*>(title), length);
    printf("%*s", kHtmlTitleWidth - static_cast<int>(length), "");
}

// The left edge and the File column: the name left-aligned in its width and
// whole when longer, on a terminal with control bytes shown as '?'. A
// member's path follows its archive's name after a slash, which no base name
// holds.
void writeNameField(const RowName* name)
{
    fputs(kFrameEdge, stdout);
    writeOutsideText(name->file, false, onTerminal);
    size_t length = strlen(name->file);
    if (name->member != nullptr) {
        putchar('/');
        writeOutsideText(name->member, false, onTerminal);
        length += 1 + strlen(name->member);
    }
    if (length < static_cast<size_t>(kNameWidth))
        printf("%*s", kNameWidth - static_cast<int>(length), "");
}

void printHtmlFileRow(const char* name, const CartridgeHeader* header)
{
    writeHtmlLinkStart(name);
    writeHtmlTitle(extractTitle(header));
    fputs("</A>  ", stdout);
    writeHtmlBytes(header->gameCode, sizeof header->gameCode);
    putchar('/');
    writeHtmlBytes(header->makerCode, sizeof header->makerCode);
    printf(kHtmlNumbersFormat, header->unitCode, header->deviceType, header->version);
}

}  // namespace

unsigned char shownByte(unsigned char byte, bool terminal)
{
    return terminal && isControlByte(byte) ? '?' : byte;
}

void maskControlBytes(char* text)
{
    for (; *text != '\0'; text++)
        if (isControlByte(static_cast<unsigned char>(*text)))
            *text = '?';
}

void writeOutsideText(const char* text, bool html, bool terminal)
{
    if (!html && !terminal) {
        fputs(text, stdout);
        return;
    }
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(text); *byte != '\0'; byte++)
        if (html)
            writeHtmlByte(*byte, terminal);
        else
            putchar(shownByte(*byte, terminal));
}

void selectListingStyle(const ListingOptions* options, bool terminal)
{
    onTerminal = terminal;
    listingStyle = options->html   ? ListingStyle::html
                   : options->ansi ? ListingStyle::ansi
                                   : ListingStyle::plain;
}

void writeOpening()
{
    if (listingStyle == ListingStyle::html) {
        puts(kHtmlOpening);
        return;
    }
    puts(kTopLine);
    puts(kHeadingLine);
    puts(kSeparatorLine);
}

void printFileRow(const char* name, const CartridgeHeader* header)
{
    const RowName file = {name, nullptr};
    printFileRow(&file, header);
}

void printFileRow(const RowName* name, const CartridgeHeader* header)
{
    if (listingStyle == ListingStyle::html) {
        printHtmlFileRow(name->file, header);
        return;
    }
    // extractTitle fills all of its buffer, zero bytes after the title.
    char title[sizeof header->title + 1];
    memcpy(title, extractTitle(header), sizeof title);
    if (onTerminal)
        maskControlBytes(title);
    const uint8_t* game = header->gameCode;
    const uint8_t* maker = header->makerCode;
    writeNameField(name);
    printf(kDataRowFormat, title,
           shownByte(game[0], onTerminal), shownByte(game[1], onTerminal), shownByte(game[2], onTerminal),
           shownByte(game[3], onTerminal), shownByte(maker[0], onTerminal), shownByte(maker[1], onTerminal),
           header->unitCode, header->deviceType, header->version);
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
    const RowName file = {name, nullptr};
    printErrorRow(&file, message);
}

void printErrorRow(const RowName* name, const char* message)
{
    if (listingStyle == ListingStyle::html) {
        writeHtmlLinkStart(name->file);
        printf(kHtmlErrorFormat, markers()->errorOn, message, markers()->errorOff);
        return;
    }
    writeNameField(name);
    printf(kErrorRowFormat, markers()->errorOn, message, markers()->errorOff);
}

void writeClosing()
{
    puts(listingStyle == ListingStyle::html ? kHtmlClosing : kBottomLine);
}
