/*
 * Reads and edits elements of a shared DOM document, and treats the children of one tag as an
 * indexed list. A node pairs an element with its document, which creates new elements and supplies
 * the file name for error messages. Collections store no list: each call walks the siblings
 * through firstItem and nextItem, so indexes shift as soon as an item is added or removed. Bad
 * content, failed conversions and wrong indexes throw OrventoError.
 */
#include "xmlnode.h"

#include "base/orventoerror.h"

#include <cmath>
#include <QDir>
#include <QDomText>

using namespace Qt::StringLiterals;

namespace {
QString displayPath(const TXMLDocumentRef &document)
{
    return QDir::toNativeSeparators(document->FileName);
}
} // namespace

TXMLNode::TXMLNode(TXMLDocumentRef document, QDomElement element)
    : m_document(std::move(document))
    , m_element(std::move(element))
{ }

QString TXMLNode::childText(const QString &name) const
{
    // A missing element gives a null node whose first child is null as well, so a missing and an
    // empty element both read as empty text.
    const QDomElement child = m_element.firstChildElement(name);
    const QDomNode content = child.firstChild();
    if (content.isNull())
        return QString();
    // isText() holds for CDATA sections as well.
    if (!content.isText() || !content.nextSibling().isNull()) {
        // Text followed by a comment or a child element is refused, not cut down to its first
        // piece.
        throw OrventoError(
            u"The element \"%1\" in \"%2\" must hold only text."_s.arg(name, displayPath(m_document)));
    }
    return content.nodeValue();
}

int TXMLNode::childInteger(const QString &name) const
{
    const QString text = childText(name);
    bool ok = false;
    // With base 10 fixed, "010" is 10 and "0x10" fails. Empty text fails too, which makes the
    // field required; negative numbers pass.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throwConversionError(name, text, u"a whole number"_s);
    return value;
}

double TXMLNode::childDouble(const QString &name) const
{
    const QString text = childText(name);
    bool ok = false;
    // QString::toDouble reads "." as the decimal point whatever the locale.
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throwConversionError(name, text, u"a number"_s);
    return value;
}

void TXMLNode::setChildText(const QString &name, const QString &value)
{
    QDomDocument &dom = m_document->Document;
    QDomElement child = m_element.firstChildElement(name);
    if (child.isNull())
        child = m_element.appendChild(dom.createElement(name)).toElement();
    // Every old child goes, so that the element ends up with the single text node childText
    // insists on.
    while (child.hasChildNodes())
        child.removeChild(child.firstChild());
    child.appendChild(dom.createTextNode(value));
}

QString TXMLNode::attributeText(const QString &name) const
{
    return m_element.attribute(name);
}

void TXMLNode::setAttributeText(const QString &name, const QString &value)
{
    m_element.setAttribute(name, value);
}

void TXMLNode::throwConversionError(const QString &name, const QString &text, const QString &expected) const
{
    // One arg() call fills all the places in a single pass, so a "%1" inside the faulty text is
    // not replaced in turn.
    throw OrventoError(u"The value \"%1\" of \"%2\" in \"%3\" is not %4."_s.arg(
        text, name, displayPath(m_document), expected));
}

TXMLNodeCollection::TXMLNodeCollection(TXMLDocumentRef document, QDomElement element, QString itemTag)
    : TXMLNode(std::move(document), std::move(element))
    , m_itemTag(std::move(itemTag))
{ }

// Walks all the items, so calling it in a loop condition costs a full pass each time.
int TXMLNodeCollection::Count() const
{
    int count = 0;
    for (QDomElement item = firstItem(); !item.isNull(); item = nextItem(item))
        ++count;
    return count;
}

TXMLNode TXMLNodeCollection::Node(int index) const
{
    return TXMLNode(document(), itemElement(index));
}

void TXMLNodeCollection::Clear()
{
    while (true) {
        // The first item is looked up afresh each round, because a removed element no longer leads
        // to its siblings. Children with other tags stay.
        const QDomElement item = firstItem();
        if (item.isNull())
            return;
        element().removeChild(item);
    }
}

void TXMLNodeCollection::Delete(int index)
{
    // itemElement throws for a bad index before anything is removed.
    element().removeChild(itemElement(index));
}

int TXMLNodeCollection::Remove(const TXMLNode &item)
{
    int index = 0;
    for (QDomElement candidate = firstItem(); !candidate.isNull(); candidate = nextItem(candidate)) {
        // Elements compare by identity, not content: an equal-looking item elsewhere is not a
        // match. The result is the index the item had before its removal, or -1 when it is not in
        // this collection.
        if (candidate == item.DOMElement()) {
            element().removeChild(candidate);
            return index;
        }
        ++index;
    }
    return -1;
}

QDomElement TXMLNodeCollection::itemElement(int index) const
{
    if (index >= 0) {
        int position = 0;
        for (QDomElement item = firstItem(); !item.isNull(); item = nextItem(item)) {
            // The position is compared before it is raised: for index 1 the first item is tested
            // as 0 and the second as 1. Negative indexes skip the walk and throw below.
            if (position++ == index)
                return item;
        }
    }
    throwIndexError(index);
}

QDomElement TXMLNodeCollection::appendItem()
{
    QDomElement item = document()->Document.createElement(m_itemTag);
    element().appendChild(item);
    return item;
}

QDomElement TXMLNodeCollection::insertItem(int index)
{
    // The end has no item to insert before, so it is an append. With three items, 0 to 2 insert, 3
    // appends, and 4 or -1 throws in itemElement before an element is created.
    if (index == Count())
        return appendItem();
    const QDomElement before = itemElement(index);
    QDomElement item = document()->Document.createElement(m_itemTag);
    element().insertBefore(item, before);
    return item;
}

QDomElement TXMLNodeCollection::firstItem() const
{
    return DOMElement().firstChildElement(m_itemTag);
}

QDomElement TXMLNodeCollection::nextItem(const QDomElement &item) const
{
    return item.nextSiblingElement(m_itemTag);
}

void TXMLNodeCollection::throwIndexError(int index) const
{
    throw OrventoError(u"There is no \"%1\" at index %2 in \"%3\"."_s.arg(
        m_itemTag, QString::number(index), displayPath(document())));
}

QString FormatXMLDouble(double value)
{
    // Fifteen significant digits keep a decimal as it was typed: 29.97 gives "29.97" without
    // binary rounding noise, and 15.0 gives "15".
    return QString::number(value, 'g', 15);
}
