// The Logiqx XML DAT, read with expat as a stream of elements:
//
//   <datafile><header>...</header>
//     <game name="Game (USA)"><game_id>0001</game_id>
//       <rom name="Game (USA).gba" size="8388608" crc="1a2b3c4d" sha1="..." status="verified" serial="AXVE"/>
//     </game>
//   </datafile>
//
// <machine> is read as <game>; every other element is passed over. A
// DOCTYPE may name an external DTD: it is never read. An external entity
// is refused where it is declared, and the text that entities give is
// bounded (dat.h).
#include <climits>
#include <cstring>
#include <string>

#include "dat/dat_build.h"
#include "dat/expat_library.h"

namespace {

struct XmlReader {
    DatBuild* build;
    const Expat* expat;
    XML_Parser parser;
    bool failed;  // a handler wrote the message and stopped the parser
    std::string gameId;
};

unsigned long currentLine(const XmlReader* reader)
{
    return static_cast<unsigned long>(reader->expat->currentLine(reader->parser));
}

// Once the message is written: where the parser stands is found only now,
// as expat counts lines only when asked.
void stop(XmlReader* reader)
{
    placeFailure(reader->build, currentLine(reader));
    reader->failed = true;
    reader->expat->stopParser(reader->parser, XML_FALSE);
}

bool isGame(const XML_Char* element)
{
    return strcmp(element, "game") == 0 || strcmp(element, "machine") == 0;
}

std::string_view attribute(const XML_Char** attributes, const char* name)
{
    for (size_t i = 0; attributes[i] != nullptr; i += 2)
        if (strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return std::string_view();
}

RomText romText(const XML_Char** attributes)
{
    RomText rom = {};
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        std::string_view* field = romField(&rom, attributes[i], "status");
        if (field != nullptr)
            *field = attributes[i + 1];
    }
    return rom;
}

// Text is asked for only within <game_id>: delivering all the blank space
// between elements would cost as much again as the elements themselves.
void XMLCALL textComes(void* data, const XML_Char* text, int size)
{
    static_cast<XmlReader*>(data)->gameId.append(text, static_cast<size_t>(size));
}

void XMLCALL elementStarts(void* data, const XML_Char* element, const XML_Char** attributes)
{
    XmlReader* reader = static_cast<XmlReader*>(data);
    if (isGame(element) && !openGame(reader->build, attribute(attributes, "name")))
        stop(reader);
    if (strcmp(element, "rom") == 0) {
        RomText rom = romText(attributes);
        if (!addRom(reader->build, &rom))
            stop(reader);
    }
    if (strcmp(element, "game_id") == 0) {
        reader->gameId.clear();
        reader->expat->setCharacterDataHandler(reader->parser, textComes);
    }
}

void XMLCALL elementEnds(void* data, const XML_Char* element)
{
    XmlReader* reader = static_cast<XmlReader*>(data);
    if (isGame(element))
        closeGame(reader->build);
    if (strcmp(element, "game_id") == 0) {
        setGameId(reader->build, reader->gameId);
        reader->expat->setCharacterDataHandler(reader->parser, nullptr);
    }
}

// An entity whose text lies outside the DAT (a file, a URL) is refused
// where it is declared, used or not.
void XMLCALL entityDeclared(void* data, const XML_Char* name, int isParameterEntity, const XML_Char*, int,
                            const XML_Char*, const XML_Char* systemId, const XML_Char*, const XML_Char*)
{
    XmlReader* reader = static_cast<XmlReader*>(data);
    if (systemId == nullptr || isParameterEntity != 0)
        return;
    failWithText(reader->build, "external entity \"", name, "\" refused");
    stop(reader);
}

void setUp(XmlReader* reader)
{
    const Expat* expat = reader->expat;
    XML_Parser parser = reader->parser;
    expat->setUserData(parser, reader);
    expat->setElementHandler(parser, elementStarts, elementEnds);
    expat->setEntityDeclHandler(parser, entityDeclared);
    expat->setParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    expat->setAmplificationThreshold(parser, kEntityTextAlwaysAllowed);
    expat->setMostAmplification(parser, kMostEntityAmplification);
}

// The DAT is handed over whole, as expat would otherwise copy each piece
// after the first into a buffer of its own; it still reads it as a stream
// of events, keeping no tree.
bool parseAll(XmlReader* reader, const uint8_t* bytes, size_t size)
{
    static_assert(kMostDatBytes <= INT_MAX, "expat takes the size as an int");
    return reader->expat->parse(reader->parser, reinterpret_cast<const char*>(bytes), static_cast<int>(size),
                                XML_TRUE) == XML_STATUS_OK;
}

bool failWithExpat(XmlReader* reader)
{
    if (reader->failed)
        return false;
    enum XML_Error error = reader->expat->errorCode(reader->parser);
    if (error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
        return failAt(reader->build, currentLine(reader), "entities expand to too much text");
    return failAt(reader->build, currentLine(reader), reader->expat->errorString(error));
}

}  // namespace

bool readXmlDat(DatBuild* build, const uint8_t* bytes, size_t size)
{
    XmlReader reader = {build, expat(), nullptr, false, std::string()};
    if (reader.expat == nullptr)
        return failWith(build, "Couldn't load libexpat");
    reader.parser = reader.expat->parserCreate(nullptr);
    if (reader.parser == nullptr)
        return failWith(build, "out of memory");
    setUp(&reader);
    bool good = parseAll(&reader, bytes, size) || failWithExpat(&reader);
    reader.expat->parserFree(reader.parser);
    return good;
}
