// What the tool must say about each file a target wrote, worked out here
// from the bytes the harness wrote and nothing of the tool's: the image as
// zlib inflates it, the rows or records it gives, and, for a zip the harness
// built, one for each image member.
#ifndef VELDRAM_FUZZ_EXPECTED_H
#define VELDRAM_FUZZ_EXPECTED_H

#include <iconv.h>
#include <locale.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "header/cartridge_header.h"
#include "output_capture.h"
#include "zip_builder.h"

namespace expected {

const size_t kHeaderSize = 512;
const size_t kShownBytes = 0xC0;  // the listed fields all lie before this
const size_t kMostImageBytes = size_t{64} << 20;

// A file as a reader that knows gzip sees it: the bytes it gives before its
// data ends or turns out damaged.
struct Decoded {
    std::string bytes;
    bool damaged = false;  // compressed data that does not inflate
    bool cut = false;      // a gzip member that stops before its end
};

inline bool gzipMagicAt(const std::string& file, size_t at)
{
    return at < file.size() && file.size() - at >= 2 && static_cast<unsigned char>(file[at]) == 0x1F &&
           static_cast<unsigned char>(file[at + 1]) == 0x8B;
}

// Inflates the gzip member at file[at] onto decoded->bytes. Returns where
// the member ends, or npos when it is damaged or cut, or the image has
// grown past the bound.
inline size_t inflateMember(const std::string& file, size_t at, Decoded* decoded)
{
    z_stream stream = {};
    if (inflateInit2(&stream, 16 + 15) != Z_OK)
        output_capture::fail("starting inflate");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
    stream.avail_in = static_cast<uInt>(file.size() - at);
    int status = Z_OK;
    char piece[65536];
    do {
        stream.next_out = reinterpret_cast<Bytef*>(piece);
        stream.avail_out = sizeof piece;
        status = inflate(&stream, Z_NO_FLUSH);
        decoded->bytes.append(piece, sizeof piece - stream.avail_out);
        // Room left to write and no end: the input is used up.
        if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_out > 0))
            decoded->cut = true;
        else if (status != Z_OK && status != Z_STREAM_END)
            decoded->damaged = true;
    } while (status == Z_OK && !decoded->cut && decoded->bytes.size() <= kMostImageBytes);
    const size_t end = file.size() - stream.avail_in;
    inflateEnd(&stream);
    return status == Z_STREAM_END ? end : std::string::npos;
}

// A file that starts with the gzip magic is a run of members, and whatever
// follows them that does not start with the magic is ignored; any other
// file is its own bytes.
inline Decoded decode(const std::string& file)
{
    Decoded decoded;
    if (!gzipMagicAt(file, 0)) {
        decoded.bytes = file;
        return decoded;
    }
    for (size_t at = 0; gzipMagicAt(file, at);)
        at = inflateMember(file, at, &decoded);
    return decoded;
}

inline bool startsWith(const std::string& text, const char* prefix, size_t length)
{
    return text.compare(0, length, prefix, length) == 0;
}

// A zip local header or the 7z signature.
inline bool isArchive(const std::string& file)
{
    return startsWith(file, "PK\3\4", 4) || startsWith(file, "7z\xBC\xAF\x27\x1C", 6);
}

// One row of the listing, or one record.
struct Row {
    std::string member;         // as the walk decides it; empty for a file's
                                // row or an archive's own
    std::string storedMember;   // its bytes as stored
    std::string headerError;    // empty when a header was read
    std::string header;         // its 512 bytes, zero past the image's end
    std::string sumsError;      // with -s: empty when the image was read whole
    std::string image;          // then: all of it
};

struct File {
    std::string argument;
    // A file that starts with an archive's signature but was not built
    // here: its rows can only be checked for their form.
    bool unknownArchive = false;
    std::vector<Row> rows;
};

// The row of an image given as decoded bytes: the header needs its first
// 0xC0 bytes, and damage before byte 512 costs it, as the header is read
// 512 bytes at once; the sums need all of it, undamaged.
inline Row imageRow(const Decoded& decoded)
{
    Row row;
    const size_t got = decoded.bytes.size();
    if (got < kShownBytes || (decoded.damaged && got < kHeaderSize))
        row.headerError = "Couldn't read header";
    row.header = decoded.bytes.substr(0, kHeaderSize);
    row.header.resize(kHeaderSize, '\0');
    if (decoded.damaged || decoded.cut)
        row.sumsError = "Couldn't read image";
    else if (got > kMostImageBytes)
        row.sumsError = "Image larger than 64 MiB";
    else
        row.image = decoded.bytes;
    return row;
}

inline File missingFile(const std::string& argument)
{
    Row row;
    row.headerError = "Couldn't open file";
    return {argument, false, {row}};
}

// A plain or gzip file as written: an archive when its own first bytes say
// so, else one image.
inline File imageFile(const std::string& argument, const std::string& content)
{
    if (isArchive(content))
        return {argument, true, {}};
    return {argument, false, {imageRow(decode(content))}};
}

inline bool endsWithIgnoringCase(const std::string& text, const std::string& ending)
{
    if (text.size() < ending.size())
        return false;
    for (size_t i = 0; i < ending.size(); i++)
        if (tolower(static_cast<unsigned char>(text[text.size() - ending.size() + i])) != ending[i])
            return false;
    return true;
}

// Bytes of code page 437 as UTF-8.
inline std::string cp437Text(const std::string& bytes)
{
    static iconv_t converter = iconv_open("UTF-8", "CP437");
    if (converter == reinterpret_cast<iconv_t>(-1))
        output_capture::fail("opening iconv from CP437");
    std::string text(bytes.size() * 3, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* out = &text[0];
    size_t outLeft = text.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
        output_capture::fail("converting CP437");
    text.resize(text.size() - outLeft);
    return text;
}

// A zip member's name as the walk decides it from a central directory entry
// written here (no UTF-8 flag, no Unicode Path field): the stored bytes when
// they are UTF-8, else code page 437; each backslash a slash.
inline std::string memberName(const std::string& stored)
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 == nullptr)
        output_capture::fail("making the C.UTF-8 locale");
    const locale_t previous = uselocale(utf8);
    const bool isUtf8 = mbstowcs(nullptr, stored.c_str(), 0) != static_cast<size_t>(-1);
    uselocale(previous);
    std::string name = isUtf8 ? stored : cp437Text(stored);
    for (char& c : name)
        c = c == '\\' ? '/' : c;
    return name;
}

// A member named as a gzip image or an archive would be read as one: the
// names the harness writes keep clear of those endings.
inline std::string plainMemberName(const std::string& name)
{
    for (const char* ending : {".gz", ".zip", ".7z"})
        if (endsWithIgnoringCase(name, ending))
            return name + "_";
    return name;
}

inline bool isImageName(const std::string& name)
{
    if (name.empty() || name.back() == '/')
        return false;
    for (const char* ending : {".gba", ".agb", ".mb", ".bin"})
        if (endsWithIgnoringCase(name, ending))
            return true;
    return false;
}

// A zip built here: one row for each image member, in order, from its bytes
// as they are (a member is never gunzipped), or the archive's own row.
inline File zipFile(const std::string& argument, const std::vector<zip_builder::Member>& members)
{
    File file = {argument, false, {}};
    for (const zip_builder::Member& member : members) {
        const std::string name = memberName(member.name);
        if (!isImageName(name))
            continue;
        Decoded bytes;
        bytes.bytes = member.bytes;
        file.rows.push_back(imageRow(bytes));
        file.rows.back().member = name;
        file.rows.back().storedMember = member.name;
    }
    if (file.rows.empty()) {
        Row own;
        own.headerError = "No image in archive";
        file.rows.push_back(own);
    }
    return file;
}

// What a row shows as its error: the header's, else with -s the sums'.
inline const std::string& rowError(const Row& row, bool sums)
{
    static const std::string none;
    return !row.headerError.empty() ? row.headerError : sums ? row.sumsError : none;
}

// The fields of a header, at their offsets in the image.
enum : size_t {
    kTitle = 0xA0,
    kTitleSize = 12,
    kGameCode = 0xAC,
    kMakerCode = 0xB0,
    kFixedByte = 0xB2,
    kUnitCode = 0xB3,
    kDeviceType = 0xB4,
    kVersion = 0xBC,
    kComplement = 0xBD,
};

inline uint8_t byteAt(const std::string& header, size_t at)
{
    return static_cast<uint8_t>(header[at]);
}

// The complement a header should carry: the bytes from the title to the
// version, and 0x19, sum to zero with it.
inline uint8_t rightComplement(const std::string& header)
{
    unsigned sum = 0x19;
    for (size_t at = kTitle; at <= kVersion; at++)
        sum += byteAt(header, at);
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

// The maker's name from the tool's own table: the table is data, not logic.
inline const char* makerName(const std::string& header)
{
    CartridgeHeader fields;
    memcpy(&fields, header.data(), sizeof fields);
    return findMakerName(&fields);
}

inline const char* regionName(uint8_t letter)
{
    switch (letter) {
    case 'J': return "Japan";
    case 'E': return "USA";
    case 'P': return "Europe";
    case 'D': return "Germany";
    case 'F': return "France";
    case 'I': return "Italy";
    case 'S': return "Spain";
    default: return nullptr;
    }
}

inline std::string hexOf(const unsigned char* bytes, size_t count, const char* format)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; i++) {
        snprintf(pair, sizeof pair, format, bytes[i]);
        text += pair;
    }
    return text;
}

// zlib's CRC32 as eight hex digits, in the case asked for.
inline std::string crcText(const std::string& image, bool upper)
{
    uLong crc = crc32(0, nullptr, 0);
    for (size_t at = 0; at < image.size(); at += 1u << 30) {
        const size_t piece = image.size() - at < (1u << 30) ? image.size() - at : 1u << 30;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(image.data() + at), static_cast<uInt>(piece));
    }
    char text[9];
    snprintf(text, sizeof text, upper ? "%08lX" : "%08lx", crc);
    return text;
}

// OpenSSL's one-shot SHA-1, linked here directly: the tool reaches its own
// through EVP in a library it loads.
inline std::string sha1Text(const std::string& image)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(image.data()), image.size(), digest);
    return hexOf(digest, sizeof digest, "%02x");
}

// The save type an image names: of the markers found at 4-byte-aligned
// offsets, the first in this order; null when there is none.
inline const char* saveName(const std::string& image)
{
    static const char* const kMarkers[][2] = {{"EEPROM_V", "EEPROM"},    {"SRAM_V", "SRAM"},   {"FLASH1M_V", "FLASH1M"},
                                              {"FLASH512_V", "FLASH512"}, {"FLASH_V", "FLASH"}};
    for (const auto& marker : kMarkers)
        for (size_t at = image.find(marker[0]); at != std::string::npos; at = image.find(marker[0], at + 1))
            if (at % 4 == 0)
                return marker[1];
    return nullptr;
}

// The notes after a data row: the maker with -p, the right complement where
// the stored one is wrong, the CRC32 with -s.
inline std::string rowNotes(const Row& row, bool producer, bool sums)
{
    std::string notes;
    const char* maker = producer ? makerName(row.header) : nullptr;
    if (maker != nullptr)
        notes += std::string("[by ") + maker + "]";
    char note[32];
    if (rightComplement(row.header) != byteAt(row.header, kComplement)) {
        snprintf(note, sizeof note, "[Real CMP = %02X]", rightComplement(row.header));
        notes += note;
    }
    if (sums)
        notes += row.sumsError.empty() ? "[CRC32 " + crcText(row.image, true) + "]" : "[" + row.sumsError + "]";
    return notes;
}

}  // namespace expected

#endif
