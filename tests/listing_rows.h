// What the end-to-end tests run and what they expect of it: the built binary
// (or veldram.exe under Wine), the argument echo, the table's frame and rows,
// the HTML page's, and the images they list.
#ifndef VELDRAM_TESTS_LISTING_ROWS_H
#define VELDRAM_TESTS_LISTING_ROWS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_writer.h"
#include "run_tool.h"

// The binary this build made.
extern const char kVeldramBinary[];

// With VELDRAM_WINDOWS_EXE set to veldram.exe's path, runVeldram runs that
// program under Wine (VELDRAM_WINE, else /usr/bin/wine), which writes every
// newline as a carriage return and a line feed; tests/platform_only.txt
// says which cases apply there.
bool onWindows();

// runTool on the binary this build made, or on veldram.exe under Wine.
RunResult runVeldram(const std::vector<std::string>& args, const std::string& dir,
                     StdoutTo target = StdoutTo::file, int secondsLimit = 60,
                     const std::vector<std::string>& environment = {});

// The words of a shell command that runs the tool as runVeldram does, each
// in single quotes, for a script that feeds its standard input.
std::string veldramShellCommand();

// A word for bash, in single quotes.
std::string shellWord(const std::string& word);

// Runs the tool through bash, "{tool}" in script standing for the tool and
// its arguments, so that the script feeds its standard input.
RunResult runFed(const std::string& script, const std::vector<std::string>& args, const std::string& dir);

// Argument 0 as the tool shows it: its full path; Wine puts the Unix root at
// drive Z:.
std::string programPath();

// text with each newline as the tool writes it.
std::string lineEnds(std::string text);

// The lines of text, split at the line ends the tool writes.
std::vector<std::string> linesOf(const std::string& text);

// The lines that echo the arguments, argument 0 first.
std::string echo(const std::vector<std::string>& args);

// "{0}" in an expected message stands for programPath().
std::string withProgram(const std::string& text);

// Runs the tool over args in dir and compares all it gives back, byte for
// byte: out and err as written with "\n" line ends ("{0}" in err standing for
// argument 0), and the exit status.
void expectRun(const std::vector<std::string>& args, const std::string& dir, const std::string& out,
               const std::string& err = "", int status = 0);

// What strace logs of a run of the binary this build made over args in dir,
// traced with the given options (a cross build's emulator runs it, making
// the same calls).
std::string straceOf(const std::vector<std::string>& options, const std::vector<std::string>& args,
                     const std::string& dir);

// As a terminal that is not UTF-8 is shown text from outside: C0, DEL and
// the C1 bytes 0x80 to 0x9F as '?'.
std::string masked(std::string text);

// Bytes as lower-case hex digits, two a byte.
std::string hexOf(const std::string& bytes);
std::string hexOf(const uint8_t* bytes, size_t size);

// The images most tests list. Inline, so that any file's own constants may
// be made from them.
inline const ImageFields kGood = {"HELLO WORLD", "AHWE", "01", 0x00, 0x00, 0x01};
inline const ImageFields kBad = {"BROKEN CMP", "ABCP", "52", 0x00, 0x80, 0x02, 0x00};  // right: 0x91
// What open-source toolchains leave: no title, no game code, maker 01.
inline const ImageFields kHomebrew = {"", std::string(4, '\0'), "01", 0x00, 0x00, 0x00};

inline const std::string kCantOpen = "Couldn't open file";
inline const std::string kCantRead = "Couldn't read header";

inline const std::string kRed = "\x1B[31m";
inline const std::string kMagenta = "\x1B[35m";
inline const std::string kReset = "\x1B[0m";

// The table's frame: code page 437 bytes, or the box-drawing characters a
// UTF-8 terminal is shown for them; the File column is as wide as the widest
// name there, 20 bytes elsewhere.
struct Frame {
    bool utf8 = false;
    size_t nameWidth = 20;
};

// A piece of text as it is shown, and the columns it takes.
struct Shown {
    Shown(const char* bytes) : text(bytes), columns(text.size()) {}
    Shown(const std::string& bytes) : text(bytes), columns(text.size()) {}
    Shown(const std::string& bytes, size_t width) : text(bytes), columns(width) {}
    std::string text;
    size_t columns;
};

// The vertical bar between fields, in the plain frame.
inline const std::string kBar = "\xB3";

std::string frameByte(const Frame& frame, char byte);
std::string rule(const Frame& frame, char left, char tee, char right);
std::string tableOpening(const Frame& frame = {});
std::string tableClosing(const Frame& frame = {});

inline const std::string kOpening = tableOpening();
inline const std::string kClosing = tableClosing();

// A data row up to its last frame byte; the test appends the notes and the
// line end.
std::string dataRow(const Shown& name, const Shown& title, const std::string& ids, const char* unit,
                    const char* device, const char* version, const Frame& frame = {});

// The row of kGood's image under that name, with its line end.
std::string goodRow(const std::string& name);

// An error row with its line end; ANSI colours the message red.
std::string errorRow(const Shown& name, const std::string& message, bool ansi = false, const Frame& frame = {});

inline const std::string kHtmlOpening = "<PRE><HR><B>Name              IDs      UC  DT  VE </B><HR>\n";
inline const std::string kHtmlClosing = "<HR>\n</PRE>\n";

// A row of the page up to its notes; the test appends them and the line end.
std::string htmlDataRow(const std::string& link, const Shown& title, const std::string& ids, const char* unit,
                        const char* device, const char* version);

// The page's row of kGood's image linked as link, with its line end.
std::string htmlGoodRow(const std::string& link);

std::string htmlErrorRow(const std::string& link, const std::string& message);

// straceOf, giving the traced run as well: what the tool wrote to its
// standard output and error through strace (a failed trace still throws).
std::string straceOf(const std::vector<std::string>& options, const std::vector<std::string>& args,
                     const std::string& dir, RunResult* run);

// Runs a Python program in dir, for what the test's own writers do not make;
// a failure fails the test.
void runPython(const std::string& program, const std::string& dir);

// The CRC32 of bytes.
uint32_t crc32Of(const std::string& bytes);

// The table's CRC32 note of bytes, " [CRC32 0123ABCD]"; without its leading
// blank where another note comes before it.
std::string crcNote(const std::string& bytes, bool leadingBlank = true);
// The same note for a CRC32 already had.
std::string crcNoteOf(uint32_t crc, bool leadingBlank = true);

// The row of an image made from fields, whose title and codes are plain
// ASCII, under that name: its notes after it, and its line end.
std::string imageRow(const Shown& name, const ImageFields& fields, const std::string& notes = "");

// The rows of a table: what lies between the three opening lines, after
// echoLines lines of echo, and the closing line.
std::string tableRows(const std::string& out, size_t echoLines);

// A record, start to end: file's field and file_hex's JSON value, then member
// (the member's name; "" for none), up to the header fields.
std::string recordStart(const std::string& file, const std::string& fileHex = "null", const std::string& member = "");
// The end of a record, error being the error field's JSON value.
std::string recordEnd(const std::string& error = "null");
// A whole record: fields are the header's and the sums' part.
std::string jsonRecord(const std::string& file, const std::string& fields, const std::string& error = "null",
                       const std::string& member = "");

inline const std::string kNoHeader =
    ",\"title\":null,\"game_code\":null,\"maker_code\":null,\"maker\":null,\"region\":null,\"unit_code\":null,"
    "\"device_type\":null,\"version\":null,\"complement\":null,\"computed_complement\":null,"
    "\"complement_ok\":null,\"fixed_byte_ok\":null,\"logo_ok\":null";
inline const std::string kNoSums = ",\"size\":null,\"crc32\":null,\"sha1\":null,\"save\":null";

struct evp_md_ctx_st;

// Size, CRC32 and SHA-1 of bytes fed in pieces, computed here with zlib and
// libcrypto, not by the code under test; large images are fed as a header
// and zero bytes, never held whole.
class IndependentSums {
public:
    IndependentSums();
    ~IndependentSums();
    IndependentSums(const IndependentSums&) = delete;
    IndependentSums& operator=(const IndependentSums&) = delete;

    IndependentSums& add(const std::string& bytes);
    IndependentSums& addZeros(size_t count);
    // What a record says of them, save being the save field's JSON value.
    std::string fields(const std::string& save = "null");

private:
    evp_md_ctx_st* sha1_;
    size_t size_ = 0;
    unsigned long crc_;
};

// The sum fields of a record of bytes.
std::string sumFields(const std::string& bytes, const std::string& save = "null");

#endif
