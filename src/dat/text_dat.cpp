// The clrmamepro text DAT: blocks of the form `word ( key value ... )`,
// where a value is a word, a string in double quotes (no escapes) or a
// block of its own:
//
//   clrmamepro ( name "Nintendo - Game Boy Advance" version 20240101 )
//   game ( name "Game (USA)" serial "AXVE"
//          rom ( name "Game (USA).gba" size 8388608 crc 1a2b3c4d sha1 ... flags verified ) )
//
// Blocks other than game and machine, and keys other than those read, are
// passed over, nested at most kMostNesting deep.
#include <string>
#include <vector>

#include "dat/dat_build.h"

namespace {

constexpr int kMostNesting = 16;  // as the message says

enum class TokenKind { end, open, close, word, string };

struct Token {
    TokenKind kind;
    std::string_view text;
    unsigned long line;
};

struct TextReader {
    const char* at;
    const char* end;
    unsigned long line;
    DatBuild* build;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool endsWord(char c)
{
    return isBlank(c) || c == '(' || c == ')' || c == '"';
}

void skipBlanks(TextReader* reader)
{
    for (; reader->at < reader->end && isBlank(*reader->at); reader->at++)
        if (*reader->at == '\n')
            reader->line++;
}

bool readString(TextReader* reader, Token* token)
{
    const char* start = ++reader->at;
    while (reader->at < reader->end && *reader->at != '"') {
        if (*reader->at == '\n')
            reader->line++;
        reader->at++;
    }
    if (reader->at == reader->end)
        return failAt(reader->build, token->line, "a string without its closing quote");
    token->kind = TokenKind::string;
    token->text = std::string_view(start, static_cast<size_t>(reader->at - start));
    reader->at++;
    return true;
}

// False, with the message written, on a string left open.
bool nextToken(TextReader* reader, Token* token)
{
    skipBlanks(reader);
    token->line = reader->line;
    token->text = std::string_view();
    if (reader->at == reader->end) {
        token->kind = TokenKind::end;
        return true;
    }
    char c = *reader->at;
    if (c == '"')
        return readString(reader, token);
    if (c == '(' || c == ')') {
        token->kind = c == '(' ? TokenKind::open : TokenKind::close;
        token->text = std::string_view(reader->at++, 1);
        return true;
    }
    const char* start = reader->at;
    while (reader->at < reader->end && !endsWord(*reader->at))
        reader->at++;
    token->kind = TokenKind::word;
    token->text = std::string_view(start, static_cast<size_t>(reader->at - start));
    return true;
}

// Passes over the rest of a block whose "(" was read, depth deep in all.
bool skipBlock(TextReader* reader, int depth)
{
    if (depth > kMostNesting)
        return failAt(reader->build, reader->line, "blocks nested more than 16 deep");
    Token token;
    while (nextToken(reader, &token)) {
        if (token.kind == TokenKind::close)
            return true;
        if (token.kind == TokenKind::end)
            return failAt(reader->build, reader->line, "a block without its closing \")\"");
        if (token.kind == TokenKind::open && !skipBlock(reader, depth + 1))
            return false;
    }
    return false;
}

// The next key of a block and its value: a word, a string, or the open
// token of a block, which the caller reads or passes over. A close token as
// the key ends the block.
bool nextField(TextReader* reader, Token* key, Token* value)
{
    if (!nextToken(reader, key))
        return false;
    if (key->kind == TokenKind::close)
        return true;
    if (key->kind == TokenKind::end)
        return failAt(reader->build, reader->line, "a block without its closing \")\"");
    if (key->kind != TokenKind::word) {
        failWithText(reader->build, "a key expected, not \"", key->text, "\"");
        return placeFailure(reader->build, key->line);
    }
    if (!nextToken(reader, value))
        return false;
    if (value->kind == TokenKind::close || value->kind == TokenKind::end) {
        failWithText(reader->build, "", key->text, " without a value");
        return placeFailure(reader->build, key->line);
    }
    return true;
}

// A value that is a block, passed over; any other is taken as it is.
bool passOverBlock(TextReader* reader, const Token* value, int depth)
{
    return value->kind != TokenKind::open || skipBlock(reader, depth + 1);
}

bool readRom(TextReader* reader, RomText* rom)
{
    *rom = RomText{};
    Token key;
    Token value;
    while (nextField(reader, &key, &value)) {
        if (key.kind == TokenKind::close)
            return true;
        std::string_view* field = key.text == "serial" ? nullptr : romField(rom, key.text, "flags");
        if (field != nullptr && value.kind != TokenKind::open)
            *field = value.text;
        if (!passOverBlock(reader, &value, 2))
            return false;
    }
    return false;
}

struct TextGame {
    std::string_view name;
    std::string_view serial;
    unsigned long line;
    std::vector<RomText> roms;
    std::vector<unsigned long> romLines;
};

// A game's fields may come in any order: the game is added once its block
// is read whole.
bool addGame(DatBuild* build, const TextGame* game)
{
    if (!openGame(build, game->name))
        return placeFailure(build, game->line);
    setGameSerial(build, game->serial);
    for (size_t i = 0; i < game->roms.size(); i++)
        if (!addRom(build, &game->roms[i]))
            return placeFailure(build, game->romLines[i]);
    closeGame(build);
    return true;
}

bool readGame(TextReader* reader, TextGame* game)
{
    Token key;
    Token value;
    while (nextField(reader, &key, &value)) {
        if (key.kind == TokenKind::close)
            return addGame(reader->build, game);
        bool block = value.kind == TokenKind::open;
        if (block && key.text == "rom") {
            game->roms.emplace_back();
            game->romLines.push_back(key.line);
            if (!readRom(reader, &game->roms.back()))
                return false;
            continue;
        }
        if (!block && key.text == "name")
            game->name = value.text;
        if (!block && key.text == "serial")
            game->serial = value.text;
        if (!passOverBlock(reader, &value, 1))
            return false;
    }
    return false;
}

}  // namespace

bool readTextDat(DatBuild* build, const uint8_t* bytes, size_t size)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    TextReader reader = {text, text + size, 1, build};
    Token name;
    Token open;
    for (size_t blocks = 0;; blocks++) {
        if (!nextToken(&reader, &name))
            return false;
        if (name.kind == TokenKind::end)
            return blocks > 0 || failWith(build, kNotADatMessage);
        open.kind = TokenKind::end;
        if (name.kind == TokenKind::word && !nextToken(&reader, &open))
            return false;
        if (name.kind != TokenKind::word || open.kind != TokenKind::open)
            return blocks > 0 ? failAt(build, name.line, "a block such as game ( ... ) expected")
                              : failWith(build, kNotADatMessage);
        TextGame game = {std::string_view(), std::string_view(), name.line, {}, {}};
        bool read = name.text == "game" || name.text == "machine" ? readGame(&reader, &game) : skipBlock(&reader, 1);
        if (!read)
            return false;
    }
}
