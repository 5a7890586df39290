/*
 * Builds test data as byte strings in memory: cartridge images, pseudo-random bytes, and gzip
 * members either compressed by zlib or laid out by hand. makeImage fills a whole buffer first,
 * lays the header fields over it, and computes the complement last because it depends on the
 * others. The same seed gives the same bytes again. writeFile and readFile carry such strings to
 * and from disk in binary mode.
 */
#include "image_writer.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace {

// Overwrites as many bytes as it is given, so the image keeps its size and a short value leaves
// what was there: zeros, once makeImage has cleared the header.
void putField(std::string& image, size_t offset, const std::string& bytes, size_t width)
{
    if (bytes.size() > width)
        throw std::invalid_argument("header field too long: " + bytes);
    image.replace(offset, bytes.size(), bytes);
}

}  // namespace

// The image must reach past 0xBC. Unsigned arithmetic wraps and the cast keeps the low byte: if
// 0x96 is the one nonzero byte summed, 0 - 0x19 - 0x96 gives 0x51.
uint8_t headerComplement(const std::string& image)
{
    unsigned sum = 0;
    for (size_t i = 0xA0; i <= 0xBC; i++)
        sum += static_cast<uint8_t>(image[i]);
    return static_cast<uint8_t>(0u - 0x19u - sum);
}

std::string makeImage(const ImageFields& fields, size_t size, uint32_t seed)
{
    // Header writes need room even when a shorter image is asked for: size 100 is built as 512
    // bytes and cut to 100 at the end.
    std::string image(size < 512 ? 512 : size, '\0');
    seed ^= 0x2545F491u;
    for (size_t i = 0; i < image.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat quickly. Each 4096
        // bytes are 2048 pseudo-random and 2048 of 0xFF, so the default 1024-byte image has no
        // 0xFF run.
        image[i] = static_cast<char>(i % 4096 < 2048 ? seed >> 24 : 0xFF);
    }
    // Clears 0xA0 to 0xBF, which zero-pads short fields and leaves zeros in the header bytes not
    // set below.
    image.replace(0xA0, 0x20, std::string(0x20, '\0'));
    putField(image, 0xA0, fields.title, 12);
    putField(image, 0xAC, fields.gameCode, 4);
    putField(image, 0xB0, fields.makerCode, 2);
    image[0xB2] = static_cast<char>(0x96);
    image[0xB3] = static_cast<char>(fields.unitCode);
    image[0xB4] = static_cast<char>(fields.deviceType);
    image[0xBC] = static_cast<char>(fields.version);
    // Has to follow the other fields, which it sums. A value from 0 to 255 is stored as given, so
    // a test can ask for a wrong one.
    image[0xBD] = static_cast<char>(fields.complement < 0 ? headerComplement(image) : fields.complement);
    image.resize(size);
    return image;
}

std::string randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& byte : data)
        byte = static_cast<char>(random());
    return data;
}

std::string gzipMember(const std::string& bytes, int level)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Sized for the worst case, so that a single deflate call with Z_FINISH can end the stream.
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Released before the result is checked, so the throw below does not leak the stream's state.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

namespace {

void putLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out += static_cast<char>(value >> (8 * i));
}

}  // namespace

// Ten bytes of data with starts {4} give blocks of 4 and 6 bytes: their headers lie at 10 and 19,
// the trailer at 30, and the member is 38 bytes long. A repeated offset makes an empty block.
StoredMember storedGzipMember(const std::string& bytes, const std::vector<size_t>& starts)
{
    StoredMember member;
    // The length is given because the literal holds zero bytes, which would otherwise end the
    // string early.
    member.bytes = std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
    std::vector<size_t> bounds = starts;
    bounds.insert(bounds.begin(), 0);
    bounds.push_back(bytes.size());
    for (size_t i = 0; i + 1 < bounds.size(); i++) {
        size_t length = bounds[i + 1] - bounds[i];
        // A stored block's length field has 16 bits, and the offsets must not descend.
        if (length > 0xFFFF || bounds[i + 1] < bounds[i])
            throw std::invalid_argument("stored block out of range");
        member.blockHeaders.push_back(member.bytes.size());
        member.bytes += static_cast<char>(i + 2 == bounds.size() ? 1 : 0);  // last block?
        putLittleEndian(member.bytes, static_cast<uint32_t>(length), 2);
        // The format wants the length's ones' complement after it; writing two bytes drops the
        // upper bits of ~length.
        putLittleEndian(member.bytes, static_cast<uint32_t>(~length), 2);
        member.bytes += bytes.substr(bounds[i], length);
    }
    member.trailer = member.bytes.size();
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    putLittleEndian(member.bytes, static_cast<uint32_t>(crc), 4);
    putLittleEndian(member.bytes, static_cast<uint32_t>(bytes.size()), 4);
    return member;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this check catches that too.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
