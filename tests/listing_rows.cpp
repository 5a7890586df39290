/*
 * Runs the tool under test and composes the text expected of it: argument echo, table, HTML page
 * and JSON records. The environment decides between the native binary and Wine, and that same
 * choice sets the line ends and program path in expected text, so both sides of a comparison
 * agree. Rows are assembled from small pieces, with frameByte supplying each frame character in
 * either encoding. IndependentSums keeps running sums until fields closes the digest and prints
 * them.
 */
#include "listing_rows.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

const char kVeldramBinary[] = VELDRAM_BINARY;

namespace {

const char* windowsExe()
{
    return getenv("VELDRAM_WINDOWS_EXE");
}

// The box-drawing character a UTF-8 terminal is shown for a frame byte.
const char* boxDrawing(char byte)
{
    // Both sides of the comparison are plain char, so bytes above 0x7F match whether char is
    // signed or not.
    static const struct {
        char byte;
        const char* character;
    } kBoxDrawing[] = {
        {'\xDA', "┌"}, {'\xC2', "┬"}, {'\xBF', "┐"}, {'\xC3', "├"}, {'\xC5', "┼"}, {'\xB4', "┤"},
        {'\xC0', "└"}, {'\xC1', "┴"}, {'\xD9', "┘"}, {'\xC4', "─"}, {'\xB3', "│"},
    };
    for (const auto& entry : kBoxDrawing)
        if (entry.byte == byte)
            return entry.character;
    return "";
}

// text followed by blanks up to width columns.
std::string fill(const Shown& text, size_t width)
{
    // Counts columns, not bytes: a 5-byte UTF-8 name shown in 4 columns gets 16 blanks at width
    // 20. Text that is too wide comes back uncut, and the test also keeps the subtraction from
    // wrapping.
    return text.columns >= width ? text.text : text.text + std::string(width - text.columns, ' ');
}

}  // namespace

// Only the variable's presence counts, so one set to an empty value still selects Wine.
bool onWindows()
{
    return windowsExe() != nullptr;
}

RunResult runVeldram(const std::vector<std::string>& args, const std::string& dir, StdoutTo target,
                     int secondsLimit, const std::vector<std::string>& environment)
{
    if (!onWindows())
        return runTool(kVeldramBinary, args, dir, target, secondsLimit, environment);
    const char* wine = getenv("VELDRAM_WINE");
    // Wine is the program started here, so the executable's path comes first and the tool's own
    // arguments follow it.
    std::vector<std::string> wineArgs = {windowsExe()};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    return runTool(wine != nullptr ? wine : "/usr/bin/wine", wineArgs, dir, target, secondsLimit, environment);
}

std::string veldramShellCommand()
{
    if (!onWindows())
        return shellCommandFor(kVeldramBinary);
    const char* wine = getenv("VELDRAM_WINE");
    return shellCommandFor(wine != nullptr ? wine : "/usr/bin/wine") + " " + shellCommandFor(windowsExe());
}

std::string programPath()
{
    if (!onWindows())
        return fullPath(kVeldramBinary);
    // /tmp/v.exe becomes Z:\tmp\v.exe.
    std::string path = "Z:" + fullPath(windowsExe());
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string lineEnds(std::string text)
{
    return onWindows() ? replaced(text, "\n", "\r\n") : text;
}

// Text after the last line end is dropped: natively "a\nb" gives just "a", while "a\n\n" gives "a"
// and an empty line.
std::vector<std::string> linesOf(const std::string& text)
{
    const std::string end = lineEnds("\n");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    return lines;
}

// Argument numbers run one ahead of the index, as 0 is the program. Lines end in a bare "\n", so
// the result still has to pass through lineEnds, as it does in expectRun.
std::string echo(const std::vector<std::string>& args)
{
    std::string lines = "ARGV0]=" + programPath() + "\n";
    for (size_t i = 0; i < args.size(); i++)
        lines += "ARGV" + std::to_string(i + 1) + "]=" + args[i] + "\n";
    return lines;
}

std::string withProgram(const std::string& text)
{
    return replaced(text, "{0}", programPath());
}

// "{0}" is expanded in err but not in out. The three checks do not stop at a failure, so one run
// reports every mismatch, under a trace naming the command.
void expectRun(const std::vector<std::string>& args, const std::string& dir, const std::string& out,
               const std::string& err, int status)
{
    std::string command = "veldram";
    for (const std::string& arg : args)
        command += " " + arg;
    SCOPED_TRACE(command);
    RunResult result = runVeldram(args, dir);
    EXPECT_EQ(result.out, lineEnds(out));
    EXPECT_EQ(result.err, lineEnds(withProgram(err)));
    EXPECT_EQ(result.status, status);
}

std::string straceOf(const std::vector<std::string>& options, const std::vector<std::string>& args,
                     const std::string& dir)
{
    RunResult run;
    return straceOf(options, args, dir, &run);
}

std::string straceOf(const std::vector<std::string>& options, const std::vector<std::string>& args,
                     const std::string& dir, RunResult* run)
{
    if (std::string(VELDRAM_STRACE).empty())
        throw std::runtime_error("strace is not installed (Debian package strace)");
    // The log goes to a file of its own, which keeps the trace out of the tool's standard error.
    TempDir logs;
    // LeakSanitizer cannot work under ptrace: off, in a sanitizer build.
    std::vector<std::string> words = {"-o", logs / "log", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    // The caller's options must stand before the program's words, because strace takes the first
    // word that is not an option as the program to run.
    words.insert(words.begin(), options.begin(), options.end());
    for (const std::string& word : commandFor(kVeldramBinary))
        words.push_back(word);
    words.insert(words.end(), args.begin(), args.end());
    *run = runTool(VELDRAM_STRACE, words, dir, StdoutTo::file, 30);
    // strace exits with the traced program's status, so a run in which the tool itself reports
    // failure throws as well. The caller's run is already filled in by then.
    if (run->status != 0)
        throw std::runtime_error("strace " + std::to_string(run->status) + ": " + run->err);
    return readFile(logs / "log");
}

void runPython(const std::string& program, const std::string& dir)
{
    const RunResult made = runTool(VELDRAM_PYTHON3, {"-c", program}, dir, StdoutTo::file, 120);
    // ASSERT_EQ needs a function returning void and leaves only this one: the calling test goes on
    // after a failure unless it checks.
    ASSERT_EQ(made.status, 0) << made.err;
}

// Works byte by byte, so UTF-8 is not spared: C3 89 becomes C3 and '?'. Line feeds and tabs are
// masked too, so pass a field's text, not whole lines.
std::string masked(std::string text)
{
    for (char& c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F))
            c = '?';
    }
    return text;
}

std::string hexOf(const uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string hexOf(const std::string& bytes)
{
    return hexOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A plain frame character is one byte and a UTF-8 one is three, though each takes one column;
// measure rows in columns, not bytes.
std::string frameByte(const Frame& frame, char byte)
{
    return frame.utf8 ? boxDrawing(byte) : std::string(1, byte);
}

std::string rule(const Frame& frame, char left, char tee, char right)
{
    // The widths match dataRow's cells with a blank on each side: 16 for the title, 7 for IDs such
    // as "AHWE/01", 2 for each hex byte. With a 20-column name and seven frame characters, a rule
    // is 66 columns.
    const size_t widths[] = {frame.nameWidth, 18, 9, 4, 4, 4};
    std::string line = frameByte(frame, left);
    for (int i = 0; i < 6; i++) {
        for (size_t j = 0; j < widths[i]; j++)
            line += frameByte(frame, '\xC4');
        line += frameByte(frame, i < 5 ? tee : right);
    }
    return line + "\n";
}

// Gives exactly three lines, the number tableRows skips after the echo.
std::string tableOpening(const Frame& frame)
{
    const std::string v = frameByte(frame, '\xB3');
    return rule(frame, '\xDA', '\xC2', '\xBF') + v + fill(" File", frame.nameWidth) + v + " Name             " + v +
           " IDs     " + v + " UC " + v + " DT " + v + " VE " + v + "\n" + rule(frame, '\xC3', '\xC5', '\xB4');
}

std::string tableClosing(const Frame& frame)
{
    return rule(frame, '\xC0', '\xC1', '\xD9');
}

// Only name and title are padded. The bars line up if ids is 7 characters and unit, device and
// version are 2 each.
std::string dataRow(const Shown& name, const Shown& title, const std::string& ids, const char* unit,
                    const char* device, const char* version, const Frame& frame)
{
    const std::string v = frameByte(frame, '\xB3');
    return v + fill(name, frame.nameWidth) + v + " " + fill(title, 16) + " " + v + " " + ids + " " + v + " " + unit +
           " " + v + " " + device + " " + v + " " + version + " " + v;
}

// The literals repeat kGood's fields, so a change to kGood has to be made here and in htmlGoodRow
// too.
std::string goodRow(const std::string& name)
{
    return dataRow(name, "HELLO WORLD", "AHWE/01", "00", "00", "01") + "\n";
}

// The colour codes go outside the padded message and inside the bars, so they use up none of its
// 44 columns and leave the frame uncoloured.
std::string errorRow(const Shown& name, const std::string& message, bool ansi, const Frame& frame)
{
    const std::string v = frameByte(frame, '\xB3');
    return v + fill(name, frame.nameWidth) + v + (ansi ? kRed : "") + " " + padded(message, 44) + " " +
           (ansi ? kReset : "") + v + "\n";
}

// The link is inserted as it stands, so the caller passes it already escaped for HTML.
std::string htmlDataRow(const std::string& link, const Shown& title, const std::string& ids, const char* unit,
                        const char* device, const char* version)
{
    return "<A HREF=\"" + link + "\">" + fill(title, 16) + "</A>  " + ids + "  " + unit + "  " + device + "  " +
           version + " ";
}

std::string htmlGoodRow(const std::string& link)
{
    return htmlDataRow(link, "HELLO WORLD", "AHWE/01", "00", "00", "01") + "\n";
}

std::string htmlErrorRow(const std::string& link, const std::string& message)
{
    return "<A HREF=\"" + link + "\"><I> " + padded(message, 44) + " </I></A>\n";
}

uint32_t crc32Of(const std::string& bytes)
{
    // crc32_z takes a size_t length, so large inputs need no narrowing as they would with crc32.
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string crcNote(const std::string& bytes, bool leadingBlank)
{
    return crcNoteOf(crc32Of(bytes), leadingBlank);
}

std::string crcNoteOf(uint32_t crc, bool leadingBlank)
{
    // The longest note is 17 characters and a terminating zero, which fits.
    char note[24];
    snprintf(note, sizeof note, "%s[CRC32 %08X]", leadingBlank ? " " : "", static_cast<unsigned>(crc));
    return note;
}

// For kBad the cells read "ABCP/52", "00", "80" and "02". The notes come after the last frame
// byte, outside the table.
std::string imageRow(const Shown& name, const ImageFields& fields, const std::string& notes)
{
    char bytes[3][3];
    const uint8_t values[] = {fields.unitCode, fields.deviceType, fields.version};
    for (int i = 0; i < 3; i++)
        snprintf(bytes[i], sizeof bytes[i], "%02X", values[i]);
    return dataRow(name, fields.title, fields.gameCode + "/" + fields.makerCode, bytes[0], bytes[1], bytes[2]) +
           notes + "\n";
}

std::string tableRows(const std::string& out, size_t echoLines)
{
    size_t start = 0;
    for (size_t line = 0; line < echoLines + 3; line++) {
        start = out.find('\n', start);
        // Returns a message instead of throwing, so that the failed comparison in the test shows
        // the whole output.
        if (start == std::string::npos)
            return "no table in: " + out;
        start++;
    }
    // Starting two bytes from the end passes over the final newline and finds the one before the
    // closing line. The loop has already found at least three newlines, so the subtraction cannot
    // wrap. With no rows, closing equals start and the result is empty.
    const size_t closing = out.rfind('\n', out.size() - 2) + 1;
    return closing > start ? out.substr(start, closing - start) : "";
}

// File and member go between quotes unescaped, so they must already be valid JSON string content;
// fileHex is a whole JSON value and brings its own quotes.
std::string recordStart(const std::string& file, const std::string& fileHex, const std::string& member)
{
    const std::string memberField = member.empty() ? "null" : "\"" + member + "\"";
    return "{\"file\":\"" + file + "\",\"file_hex\":" + fileHex + ",\"member\":" + memberField +
           ",\"member_hex\":null";
}

std::string recordEnd(const std::string& error)
{
    return ",\"error\":" + error + "}\n";
}

// Fields must begin with a comma, as kNoHeader and the text from sumFields do.
std::string jsonRecord(const std::string& file, const std::string& fields, const std::string& error,
                       const std::string& member)
{
    return recordStart(file, "null", member) + fields + recordEnd(error);
}

// Calling crc32 with a null buffer gives the starting value that later calls continue from.
IndependentSums::IndependentSums() : sha1_(EVP_MD_CTX_new()), crc_(crc32(0, nullptr, 0))
{
    EVP_DigestInit_ex(sha1_, EVP_sha1(), nullptr);
}

IndependentSums::~IndependentSums()
{
    EVP_MD_CTX_free(sha1_);
}

// How the data is split makes no difference: adding "ab" then "c" gives the same sums as "abc".
// Returns the object so that calls can be chained.
IndependentSums& IndependentSums::add(const std::string& bytes)
{
    size_ += bytes.size();
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    EVP_DigestUpdate(sha1_, bytes.data(), bytes.size());
    return *this;
}

IndependentSums& IndependentSums::addZeros(size_t count)
{
    static const std::string zeros(size_t{1} << 20, '\0');
    // Feeds one shared 1 MiB block again and again, so memory use does not grow with count: 2.5
    // MiB is two whole blocks and a half-size piece. The min stops count from wrapping below zero.
    for (; count > 0; count -= std::min(count, zeros.size()))
        add(count >= zeros.size() ? zeros : zeros.substr(0, count));
    return *this;
}

// Finalising ends the SHA-1 context, so call this once, after the last add. Unlike the table's
// note, the CRC32 is in lower case here.
std::string IndependentSums::fields(const std::string& save)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(sha1_, digest, &length);
    char crc[9];
    snprintf(crc, sizeof crc, "%08lx", crc_);
    return ",\"size\":" + std::to_string(size_) + ",\"crc32\":\"" + crc + "\",\"sha1\":\"" + hexOf(digest, length) +
           "\",\"save\":" + save;
}

std::string sumFields(const std::string& bytes, const std::string& save)
{
    return IndependentSums().add(bytes).fields(save);
}

// A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. An empty word still yields a pair of quotes,
// and so stays an argument.
std::string shellWord(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

RunResult runFed(const std::string& script, const std::vector<std::string>& args, const std::string& dir)
{
    std::string tool = veldramShellCommand();
    for (const std::string& arg : args)
        tool += " " + shellWord(arg);
    std::string command = script;
    // Replaces the first "{tool}" only, 6 being its length. A script without it makes replace
    // throw std::out_of_range.
    command.replace(command.find("{tool}"), 6, tool);
    return runTool("/bin/bash", {"-c", command}, dir, StdoutTo::file, 30);
}
