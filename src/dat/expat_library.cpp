/*
 * Gives the XML DAT reader its expat calls as one table of function pointers, so that the reader
 * never names a library function itself. On Windows the table is a constant filled when the
 * program is linked. Elsewhere the loader fills it from a list of symbol names on the way through
 * expat(), whose result must be checked for null before use.
 */
#include "dat/expat_library.h"

#include <cstddef>
#include <iterator>

#ifndef _WIN32
#include "loading/library_loader.h"
#endif

// The billion-laughs bound came with expat 2.4.
static_assert(XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4, "expat 2.4 or later");

namespace {

#ifdef _WIN32
// Filled by position, so the order here must stay that of the fields of Expat.
const Expat kLinkedCalls = {
    XML_ParserCreate,
    XML_ParserFree,
    XML_SetUserData,
    XML_SetElementHandler,
    XML_SetCharacterDataHandler,
    XML_SetEntityDeclHandler,
    XML_SetParamEntityParsing,
    XML_SetBillionLaughsAttackProtectionMaximumAmplification,
    XML_SetBillionLaughsAttackProtectionActivationThreshold,
    XML_Parse,
    XML_StopParser,
    XML_GetErrorCode,
    XML_ErrorString,
    XML_GetCurrentLineNumber,
};
#else
// Each name is paired with the byte offset of its field, so the order is free, but an offset
// carries no type: the compiler won't notice a name paired with the wrong field.
const LibrarySymbol kExpatSymbols[] = {
    {"XML_ParserCreate", offsetof(Expat, parserCreate)},
    {"XML_ParserFree", offsetof(Expat, parserFree)},
    {"XML_SetUserData", offsetof(Expat, setUserData)},
    {"XML_SetElementHandler", offsetof(Expat, setElementHandler)},
    {"XML_SetCharacterDataHandler", offsetof(Expat, setCharacterDataHandler)},
    {"XML_SetEntityDeclHandler", offsetof(Expat, setEntityDeclHandler)},
    {"XML_SetParamEntityParsing", offsetof(Expat, setParamEntityParsing)},
    {"XML_SetBillionLaughsAttackProtectionMaximumAmplification", offsetof(Expat, setMostAmplification)},
    {"XML_SetBillionLaughsAttackProtectionActivationThreshold", offsetof(Expat, setAmplificationThreshold)},
    {"XML_Parse", offsetof(Expat, parse)},
    {"XML_StopParser", offsetof(Expat, stopParser)},
    {"XML_GetErrorCode", offsetof(Expat, errorCode)},
    {"XML_ErrorString", offsetof(Expat, errorString)},
    {"XML_GetCurrentLineNumber", offsetof(Expat, currentLine)},
};

// The major version of the library built against names the file to load.
const LibraryFile kExpatFile = {"libexpat.so.1", kExpatSymbols, std::size(kExpatSymbols)};

LoadedLibrary<Expat> loadedExpat;
#endif

}  // namespace

const Expat* expat()
{
#ifdef _WIN32
    return &kLinkedCalls;
#else
    return loadOnce(&loadedExpat, &kExpatFile);
#endif
}
