#include "xmlreader.h"

#include "base/orventoerror.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {
[[noreturn]] void throwReadError(const QString &path, const QString &reason)
{
    throw OrventoError(u"The file \"%1\" cannot be read: %2"_s.arg(QDir::toNativeSeparators(path), reason));
}

void appendCharacters(QDomDocument &document, QDomNode &parent, const QXmlStreamReader &reader)
{
    // The document node itself holds no text (white space around the root).
    if (parent.isDocument())
        return;
    const QString text = reader.text().toString();
    if (reader.isCDATA()) {
        parent.appendChild(document.createCDATASection(text));
        return;
    }
    // The reader delivers "a&amp;b" in pieces; the document holds it as one text.
    QDomNode last = parent.lastChild();
    if (last.isText() && !last.isCDATASection()) {
        last.toText().appendData(text);
        return;
    }
    parent.appendChild(document.createTextNode(text));
}

void startElement(QDomDocument &document, QDomNode &current, const QXmlStreamReader &reader)
{
    QDomElement element = document.createElement(reader.qualifiedName().toString());
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const QXmlStreamAttribute &attribute : attributes)
        element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    current.appendChild(element);
    current = element;
}

QString parserMessage(const QXmlStreamReader &reader)
{
    return u"%1 (line %2, column %3)"_s.arg(
        reader.errorString(), QString::number(reader.lineNumber()), QString::number(reader.columnNumber()));
}
} // namespace

namespace {
// One token of the reader into the document; `depth` is how deep `current`
// is.
void TakeToken(const QString &path, QXmlStreamReader &reader, QDomDocument &document, QDomNode &current, int &depth)
{
    switch (reader.tokenType()) {
    case QXmlStreamReader::DTD:
        throwReadError(path, u"a document type declaration is not allowed (line %1)."_s.arg(reader.lineNumber()));
    case QXmlStreamReader::EntityReference:
        throwReadError(path,
            u"the entity \"%1\" is not allowed (line %2)."_s.arg(
                reader.name().toString(), QString::number(reader.lineNumber())));
    case QXmlStreamReader::StartElement:
        // Appending to a deep DOM costs time in proportion to the depth:
        // a hostile file nested a million deep would take hours.
        if (++depth > MaxXMLDepth)
            throwReadError(path,
                u"elements are nested more than %1 deep (line %2)."_s.arg(
                    QString::number(MaxXMLDepth), QString::number(reader.lineNumber())));
        startElement(document, current, reader);
        break;
    case QXmlStreamReader::EndElement:
        --depth;
        current = current.parentNode();
        break;
    case QXmlStreamReader::Characters:
        appendCharacters(document, current, reader);
        break;
    case QXmlStreamReader::Comment:
        current.appendChild(document.createComment(reader.text().toString()));
        break;
    case QXmlStreamReader::ProcessingInstruction:
        current.appendChild(document.createProcessingInstruction(
            reader.processingInstructionTarget().toString(), reader.processingInstructionData().toString()));
        break;
    default:
        break;
    }
}
} // namespace

TXMLDocumentRef ReadXMLDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throwReadError(path, file.errorString());

    auto result = std::make_shared<TXMLDocumentData>();
    result->FileName = path;
    QDomDocument &document = result->Document;
    // A default-constructed document is null and silently drops every node.
    document = QDomDocument(QDomDocumentType());
    QDomNode current = document;
    int depth = 0;

    QXmlStreamReader reader(&file);
    // Element and attribute names are taken exactly as written.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        reader.readNext();
        TakeToken(path, reader, document, current, depth);
    }
    if (reader.hasError()) {
        // A read error of the device shows to the parser as a premature end.
        if (file.error() != QFileDevice::NoError)
            throwReadError(path, file.errorString());
        throwReadError(path, parserMessage(reader));
    }
    return result;
}
