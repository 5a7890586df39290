// The expat calls the XML DAT reader makes. Linux loads libexpat when the
// first XML DAT is read, so that a run without one never maps it; Windows
// links it statically.
#ifndef VELDRAM_DAT_EXPAT_LIBRARY_H
#define VELDRAM_DAT_EXPAT_LIBRARY_H

// The library is built with DTD support, and with it the bound on entity
// expansion; the header declares those calls only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

struct Expat {
    decltype(&XML_ParserCreate) parserCreate;
    decltype(&XML_ParserFree) parserFree;
    decltype(&XML_SetUserData) setUserData;
    decltype(&XML_SetElementHandler) setElementHandler;
    decltype(&XML_SetCharacterDataHandler) setCharacterDataHandler;
    decltype(&XML_SetEntityDeclHandler) setEntityDeclHandler;
    decltype(&XML_SetParamEntityParsing) setParamEntityParsing;
    decltype(&XML_SetBillionLaughsAttackProtectionMaximumAmplification) setMostAmplification;
    decltype(&XML_SetBillionLaughsAttackProtectionActivationThreshold) setAmplificationThreshold;
    decltype(&XML_Parse) parse;
    decltype(&XML_StopParser) stopParser;
    decltype(&XML_GetErrorCode) errorCode;
    decltype(&XML_ErrorString) errorString;
    decltype(&XML_GetCurrentLineNumber) currentLine;
};

// Null when the library cannot be loaded; it is tried once a run.
const Expat* expat();

#endif
