#pragma once

#include "xmlnode.h"

#include <QString>

// Reads the XML file at `path` into a document that keeps every node as
// written: text is never trimmed (white space included), a text split by
// character references stays one text node, and comments, CDATA sections
// and processing instructions remain nodes of their own.
//
// The file is read once, when this is called. A document type declaration
// is refused as soon as the parser reports it, so no entity is ever expanded
// or fetched. A missing, unreadable or malformed file
// throws OrventoError naming the file and the parser's message.
TXMLDocumentRef ReadXMLDocument(const QString &path);

// The deepest nesting of elements a document may have; the catalogue needs 4.
inline constexpr int MaxXMLDepth = 64;
