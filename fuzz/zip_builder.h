// Well-formed zip archives whose members the harness knows: each member
// stored or deflated, a deflated one with its sizes in the local header or
// only in a data descriptor after its data.
#ifndef VELDRAM_FUZZ_ZIP_BUILDER_H
#define VELDRAM_FUZZ_ZIP_BUILDER_H

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output_capture.h"

namespace zip_builder {

struct Member {
    std::string name;
    std::string bytes;
    bool deflated;
    bool descriptor;  // deflated only: the sizes stand after the data
};

inline void appendLittleEndian(std::string* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        *out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Raw deflate data, as a zip member holds it.
inline std::string deflateRaw(const std::string& bytes)
{
    z_stream stream = {};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        output_capture::fail("starting deflate");
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        output_capture::fail("deflating a member");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// What a member's local header and its central directory entry share.
struct Entry {
    uint16_t flags;
    uint16_t method;
    uint32_t crc;
    uint32_t packedSize;
    uint32_t size;
    uint32_t offset;
};

// From the version needed to the name length: the fields both headers hold.
inline void appendCommonFields(std::string* zip, const Entry& entry, const std::string& name, bool local)
{
    const bool deferred = local && (entry.flags & 8) != 0;
    appendLittleEndian(zip, 20, 2);  // version needed
    appendLittleEndian(zip, entry.flags, 2);
    appendLittleEndian(zip, entry.method, 2);
    appendLittleEndian(zip, 0, 4);  // time, date
    appendLittleEndian(zip, deferred ? 0 : entry.crc, 4);
    appendLittleEndian(zip, deferred ? 0 : entry.packedSize, 4);
    appendLittleEndian(zip, deferred ? 0 : entry.size, 4);
    appendLittleEndian(zip, static_cast<uint32_t>(name.size()), 2);
}

inline std::string build(const std::vector<Member>& members)
{
    std::string zip;
    std::vector<Entry> entries;
    for (const Member& member : members) {
        const std::string data = member.deflated ? deflateRaw(member.bytes) : member.bytes;
        Entry entry = {static_cast<uint16_t>(member.deflated && member.descriptor ? 8 : 0),
                       static_cast<uint16_t>(member.deflated ? 8 : 0),
                       static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(member.bytes.data()),
                                                   static_cast<uInt>(member.bytes.size()))),
                       static_cast<uint32_t>(data.size()), static_cast<uint32_t>(member.bytes.size()),
                       static_cast<uint32_t>(zip.size())};
        zip += "PK\3\4";
        appendCommonFields(&zip, entry, member.name, true);
        appendLittleEndian(&zip, 0, 2);  // extra length
        zip += member.name + data;
        if ((entry.flags & 8) != 0) {
            zip += "PK\7\10";
            appendLittleEndian(&zip, entry.crc, 4);
            appendLittleEndian(&zip, entry.packedSize, 4);
            appendLittleEndian(&zip, entry.size, 4);
        }
        entries.push_back(entry);
    }
    const uint32_t directory = static_cast<uint32_t>(zip.size());
    for (size_t i = 0; i < members.size(); i++) {
        zip += "PK\1\2";
        appendLittleEndian(&zip, 20, 2);  // version made by
        appendCommonFields(&zip, entries[i], members[i].name, false);
        appendLittleEndian(&zip, 0, 4);  // extra and comment lengths
        appendLittleEndian(&zip, 0, 4);  // disk, internal attributes
        appendLittleEndian(&zip, 0, 4);  // external attributes
        appendLittleEndian(&zip, entries[i].offset, 4);
        zip += members[i].name;
    }
    const uint32_t directorySize = static_cast<uint32_t>(zip.size()) - directory;
    zip += "PK\5\6";
    appendLittleEndian(&zip, 0, 4);  // disk numbers
    appendLittleEndian(&zip, static_cast<uint32_t>(members.size()), 2);
    appendLittleEndian(&zip, static_cast<uint32_t>(members.size()), 2);
    appendLittleEndian(&zip, directorySize, 4);
    appendLittleEndian(&zip, directory, 4);
    appendLittleEndian(&zip, 0, 2);  // comment length
    return zip;
}

}  // namespace zip_builder

#endif
