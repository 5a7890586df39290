// The terminal form: the built binary on a pseudo-terminal under a UTF-8
// locale and under the C locale, every byte compared; the bidi mend of the
// HTML page into a pipe; and the table as tmux lays it out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "listing_rows.h"

namespace {

const char kUtf8Locale[] = "LC_ALL=C.UTF-8";
const char kCLocale[] = "LC_ALL=C";

// An HTML page shows the bidi controls of text from outside as '?' wherever
// it goes.
std::string bidiMasked(std::string text)
{
    for (const char* control : {"\xE2\x80\xAE", "\xE2\x81\xA6"})
        text = replaced(text, control, "???");
    return text;
}

// A name, how a UTF-8 terminal shows it and the columns it takes there.
struct Name {
    std::string bytes;
    Shown utf8;
};

// Katakana (two columns each), precomposed accents, a combining accent (no
// column), an emoji (two) in a name longer than 20, and names with what a
// terminal would obey: U+009B (CSI) as UTF-8, a raw 0x9B, U+041B (D0 9B),
// U+202E (right-to-left override), ESC and BEL; the line and paragraph
// separators, which some terminals take as a new line; and bytes that are no
// UTF-8.
const Name kNames[] = {
    {"ポケモン.gba", {"ポケモン.gba", 12}},
    {"Pokémon Rubí.gba", {"Pokémon Rubí.gba", 16}},
    {"Poke\xCC\x81mon.gba", {"Poke\xCC\x81mon.gba", 11}},
    {"🎮 Pokemon - Emerald Version (USA, Europe).gba", {"🎮 Pokemon - Emerald Version (USA, Europe).gba", 46}},
    {"n\xC2\x9B" "6n\x9B\xD0\x9B\xE2\x80\xAE\x1B\x07.gba", {"n??6n?Л?????.gba", 16}},
    {"bad\xFF\xC3(.gba", {"bad??" "(.gba", 10}},
    {"lines\xE2\x80\xA8" "para\xE2\x80\xA9.gba", {"lines???para???.gba", 19}},
};
constexpr size_t kWidestName = 46;

// Twelve title bytes that a terminal would obey if they were UTF-8 (CSI,
// 6n, a raw CSI, U+041B, U+202E, ESC, BEL) and a game code with NUL, a raw
// CSI, ESC and BEL; the maker code is U+041B.
const ImageFields kHostile = {"\xC2\x9B" "6n\x9B\xD0\x9B\xE2\x80\xAE\x1B\x07", std::string("\0\x9B\x1B\x07", 4),
                              "\xD0\x9B", 0x00, 0x00, 0x01};

// On a UTF-8 terminal, title and code bytes are code page 437 text.
const Shown kHostileTitleUtf8 = {"┬¢6n¢╨¢ΓÇ«??", 12};
const std::string kHostileIdsUtf8 = "?¢??" "/╨¢";
const Shown kHostileTitleC = {masked(kHostile.title), 12};
const std::string kHostileIdsC = masked(kHostile.gameCode + "/" + kHostile.makerCode);

class TerminalForm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        for (const Name& name : kNames)
            writeFile(*dir / name.bytes, makeImage(kGood));
        writeFile(*dir / "hostile.gba", makeImage(kHostile));
    }
    static void TearDownTestSuite() { delete dir; }

    static std::vector<std::string> fileArguments()
    {
        std::vector<std::string> args;
        for (const Name& name : kNames)
            args.push_back(name.bytes);
        args.push_back("hostile.gba");
        args.push_back("missing.gba");
        return args;
    }

    static TempDir* dir;
};

TempDir* TerminalForm::dir = nullptr;

std::string tableBody(const Frame& frame, bool ansi)
{
    std::string body = tableOpening(frame);
    for (const Name& name : kNames)
        body += dataRow(frame.utf8 ? name.utf8 : Shown(masked(name.bytes), name.bytes.size()),
                        Shown("HELLO WORLD"), "AHWE/01", "00", "00", "01", frame) + "\n";
    body += frame.utf8 ? dataRow("hostile.gba", kHostileTitleUtf8, kHostileIdsUtf8, "00", "00", "01", frame)
                       : dataRow("hostile.gba", kHostileTitleC, kHostileIdsC, "00", "00", "01", frame);
    return body + "\n" + errorRow("missing.gba", kCantOpen, ansi, frame) + tableClosing(frame);
}

// The link targets are the real names, percent-encoded, in every form.
std::string linkTarget(const std::string& name)
{
    std::string target;
    for (unsigned char byte : name) {
        if (isalnum(byte) || (byte != 0 && strchr("-._~!$'()*+,;=@", byte) != nullptr)) {
            target += static_cast<char>(byte);
        } else {
            char encoded[4];
            snprintf(encoded, sizeof encoded, "%%%02X", byte);
            target += encoded;
        }
    }
    return target;
}

std::string htmlBody(bool utf8)
{
    std::string body = kHtmlOpening;
    for (const Name& name : kNames)
        body += htmlGoodRow(linkTarget(name.bytes));
    const Shown title = utf8 ? kHostileTitleUtf8 : Shown(masked(bidiMasked(kHostile.title)), 12);
    return body + htmlDataRow("hostile.gba", title, utf8 ? kHostileIdsUtf8 : kHostileIdsC, "00", "00", "01") + "\n" +
           htmlErrorRow("missing.gba", kCantOpen) + kHtmlClosing;
}

std::vector<std::string> shownArguments(const std::string& option, bool utf8)
{
    std::vector<std::string> shown = {option};
    for (const Name& name : kNames)
        shown.push_back(utf8 ? name.utf8.text : masked(option == "-h" ? bidiMasked(name.bytes) : name.bytes));
    shown.push_back("hostile.gba");
    shown.push_back("missing.gba");
    return shown;
}

TEST_F(TerminalForm, EveryStyleUnderAUtf8AndACLocale)
{
    const struct {
        const char* label;
        const char* locale;
        std::string option;
        std::string body;
    } runs[] = {
        {"plain, UTF-8", kUtf8Locale, "-c", tableBody({true, kWidestName}, false)},
        {"ANSI, UTF-8", kUtf8Locale, "-a", tableBody({true, kWidestName}, true)},
        {"HTML, UTF-8", kUtf8Locale, "-h", htmlBody(true)},
        {"plain, C", kCLocale, "-c", tableBody({false, 20}, false)},
        {"ANSI, C", kCLocale, "-a", tableBody({false, 20}, true)},
        {"HTML, C", kCLocale, "-h", htmlBody(false)},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.label);
        std::vector<std::string> args = fileArguments();
        args.insert(args.begin(), r.option);
        RunResult result = runVeldram(args, dir->path, StdoutTo::terminal, 60, {r.locale});
        const bool utf8 = r.locale == kUtf8Locale;
        EXPECT_EQ(result.out, echo(shownArguments(r.option, utf8)) + r.body);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// -u gives a file or a pipe what a UTF-8 terminal is shown, whatever the
// locale, and -q leaves the echo lines out.
TEST_F(TerminalForm, TheUtf8FormIntoPipesWithDashU)
{
    const struct {
        std::string option;
        std::string body;
        bool echoed;
    } runs[] = {
        {"-cu", tableBody({true, kWidestName}, false), true},
        {"-au", tableBody({true, kWidestName}, true), true},
        {"-hu", htmlBody(true), true},
        {"-cuq", tableBody({true, kWidestName}, false), false},
        {"-hqu", htmlBody(true), false},
    };
    for (const auto& r : runs) {
        for (const char* locale : {kCLocale, kUtf8Locale}) {
            SCOPED_TRACE(r.option + " under " + locale);
            std::vector<std::string> args = fileArguments();
            args.insert(args.begin(), r.option);
            RunResult result = runVeldram(args, dir->path, StdoutTo::pipe, 60, {locale});
            EXPECT_EQ(result.out, (r.echoed ? echo(shownArguments(r.option, true)) : "") + r.body);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
        }
    }
}

// Option letters are single bytes: on a UTF-8 terminal a byte above 0x7F
// alone is no character; under C only 0x80-0x9F are masked.
TEST_F(TerminalForm, OptionLettersOnStandardError)
{
    const std::string program = programPath();
    const std::string option = "-\xC2\x9B\xE9\x1B";
    const struct {
        const char* locale;
        std::string echoed;
        std::string letters[4];
    } runs[] = {
        {kUtf8Locale, "-????", {"?", "?", "?", "?"}},
        {kCLocale, "-\xC2?\xE9?", {"\xC2", "?", "\xE9", "?"}},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.locale);
        RunResult result = runVeldram({option}, dir->path, StdoutTo::terminal, 60, {r.locale});
        const Frame frame = {r.locale == kUtf8Locale, 20};
        EXPECT_EQ(result.out, echo({r.echoed}) + tableOpening(frame) + tableClosing(frame));
        std::string err;
        for (const std::string& letter : r.letters)
            err += program + ": Unknown option -" + letter + "\n";
        EXPECT_EQ(result.err, err);
    }
}

// A DAT's own bytes quoted in the reason it cannot be read are outside text:
// a terminal is shown '?' for their controls, a pipe gets them as they are.
TEST_F(TerminalForm, DatBytesInAMessageOnStandardError)
{
    TempDir run;
    writeFile(run / "good.gba", makeImage(kGood));
    writeFile(run / "esc.dat", "game ( name g\n rom ( name r size 12 crc \"\x1B]0;x\x07\" ) )\n");
    const std::string why = ": Couldn't read DAT esc.dat: line 2: rom crc \"";
    const std::string tail = "\" is not 8 hexadecimal digits\n";
    const RunResult shown = runVeldram({"-d", "esc.dat", "good.gba"}, run.path, StdoutTo::terminal, 60, {kCLocale});
    EXPECT_EQ(shown.err, programPath() + why + "?]0;x?" + tail);
    EXPECT_EQ(shown.status, 1);
    const RunResult piped = runVeldram({"-d", "esc.dat", "good.gba"}, run.path);
    EXPECT_EQ(piped.err, programPath() + why + "\x1B]0;x\x07" + tail);
}

// Into a pipe the table keeps every byte; an HTML page masks the bidi
// controls of titles, codes and echo lines wherever it goes.
TEST_F(TerminalForm, IntoAPipeOnlyHtmlMasksBidiControls)
{
    TempDir run;
    const std::string name = "\xE2\x80\xAE" "abg.exe\xE2\x81\xA6.gba";
    const ImageFields reversed = {"A\xE2\x80\xAE" "BC\xE2\x80\x8F", "\xE2\x80\xAA" "X", "01", 0x00, 0x00, 0x01};
    writeFile(run / name, makeImage(reversed));

    const struct {
        std::vector<std::string> args;
        std::string out;
    } runs[] = {
        {{"-h", name},
         echo({"-h", "???abg.exe???.gba"}) + kHtmlOpening +
             htmlDataRow(linkTarget(name), "A???BC???", "???X/01", "00", "00", "01") + "\n" + kHtmlClosing},
        {{name}, echo({name}) + kOpening + dataRow(name, reversed.title, reversed.gameCode + "/01", "00", "00", "01") +
                     "\n" + kClosing},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.args[0]);
        RunResult result = runVeldram(r.args, run.path, StdoutTo::pipe, 60, {kUtf8Locale});
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// The columns a UTF-8 terminal gives the characters of these tests, known
// here without the C library's table: katakana and the emoji take two, the
// combining accent none.
size_t testColumns(char32_t c)
{
    if ((c >= 0x30A0 && c <= 0x30FF) || (c >= 0x1F300 && c <= 0x1F64F))
        return 2;
    return c >= 0x0300 && c <= 0x036F ? 0 : 1;
}

// The columns at which a captured line holds a vertical bar.
std::vector<size_t> barColumns(const std::string& line)
{
    std::vector<size_t> bars;
    size_t column = 0;
    for (size_t i = 0; i < line.size();) {
        unsigned char lead = static_cast<unsigned char>(line[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
        for (size_t j = 1; j < length && i + j < line.size(); j++)
            c = (c << 6) | (static_cast<unsigned char>(line[i + j]) & 0x3F);
        for (const char* bar : {"│", "├", "┼", "┤"})
            if (line.compare(i, length, bar) == 0)
            bars.push_back(column);
        column += testColumns(c);
        i += length;
    }
    return bars;
}

// A real terminal: tmux runs the listing in a detached pane and shows what
// it drew. The hostile title would retitle the pane and its code clear the
// screen; neither may happen, and every bar of the table stands in the same
// column on every row.
TEST_F(TerminalForm, TmuxShowsAnAlignedTable)
{
    const std::string tmux = "/usr/bin/tmux";
    ASSERT_EQ(access(tmux.c_str(), X_OK), 0) << "tmux is part of the test set-up";
    writeFile(*dir / "retitle.gba", makeImage({"\x1B]2;owned\x07", "\x1B[2J", "01", 0x00, 0x00, 0x01}));
    const std::string socket = "veldram-test-" + std::to_string(getpid());
    const std::vector<std::string> environment = {kUtf8Locale, "TMUX=", "TERM=xterm-256color"};
    const std::vector<std::string> args = {"-ap", kNames[0].bytes, kNames[2].bytes, kNames[3].bytes, "retitle.gba",
                                           "missing.gba"};
    std::string command = shellCommandFor(kVeldramBinary);
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += "; sleep 60";

    RunResult started = runTool(tmux, {"-u", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "160", "-y",
                                       "40", command},
                                dir->path, StdoutTo::pipe, 60, environment);
    ASSERT_EQ(started.status, 0) << started.err;
    std::string screen;
    for (int tries = 0; tries < 100 && screen.find("└") == std::string::npos; tries++) {
        usleep(50000);
        screen = runTool(tmux, {"-u", "-L", socket, "capture-pane", "-p"}, dir->path, StdoutTo::pipe, 60, environment).out;
    }
    std::string title =
        runTool(tmux, {"-L", socket, "display-message", "-p", "#{pane_title}"}, dir->path, StdoutTo::pipe, 60, environment)
            .out;
    runTool(tmux, {"-L", socket, "kill-server"}, dir->path, StdoutTo::pipe, 60, environment);

    // The pane keeps the title tmux gave it, the host's name.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(title, std::string(host) + "\n");
    // What the program wrote, without its colours, on a pane of 40 lines.
    const Frame frame = {true, kWidestName};
    const std::string note = " [by Nintendo (1)]\n";
    std::string drawn = echo(args) + tableOpening(frame);
    for (size_t i : {0, 2, 3})
        drawn += dataRow(kNames[i].utf8, "HELLO WORLD", "AHWE/01", "00", "00", "01", frame) + note;
    drawn += dataRow("retitle.gba", "?]2;owned?", "?[2J/01", "00", "00", "01", frame) + note +
             errorRow("missing.gba", kCantOpen, false, frame) + tableClosing(frame);
    EXPECT_EQ(screen, drawn + std::string(40 - linesOf(drawn).size(), '\n'));
    std::vector<size_t> expected;
    int rows = 0;
    for (const std::string& line : linesOf(screen)) {
        std::vector<size_t> bars = barColumns(line);
        if (bars.size() < 7)
            continue;
        bars.resize(7);  // the error row's message spans the inner bars
        if (expected.empty())
            expected = bars;
        EXPECT_EQ(bars, expected) << line;
        rows++;
    }
    EXPECT_EQ(rows, 6) << screen;
    ASSERT_FALSE(expected.empty()) << screen;
    EXPECT_EQ(expected[1], 47u) << "the File column is as wide as the widest name";
}

}  // namespace
