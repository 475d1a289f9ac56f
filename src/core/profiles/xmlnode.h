#pragma once

#include <memory>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>

// A parsed XML file together with the path it came from, so that every error
// about a value can name the file the user has to fix.
struct TXMLDocumentData
{
    QDomDocument Document;
    QString FileName;
};

using TXMLDocumentRef = std::shared_ptr<TXMLDocumentData>;

// Wraps one element of a loaded document. Every wrapper shares ownership of
// the document, so the document lives exactly as long as some wrapper of it
// is held. Wrappers are cheap to copy; copies refer to the same element.
//
// Values are read from the document at the moment they are asked for. A
// value element must hold at most one node, and that node must be character
// data (text or CDATA); otherwise the read throws OrventoError naming the
// element and the file.
class TXMLNode
{
public:
    TXMLNode(TXMLDocumentRef document, QDomElement element);

    const QDomElement &DOMElement() const { return m_element; }
    bool operator==(const TXMLNode &other) const { return m_element == other.m_element; }

protected:
    // The text of the first child element called `name`; a missing or empty
    // element reads as the empty text.
    QString childText(const QString &name) const;
    int childInteger(const QString &name) const;
    double childDouble(const QString &name) const;

    // Replaces the text of the first child element called `name`, appending
    // the element when there is none.
    void setChildText(const QString &name, const QString &value);

    // The attribute's text; a missing attribute reads as the empty text.
    QString attributeText(const QString &name) const;
    void setAttributeText(const QString &name, const QString &value);

    // Throws OrventoError: the element `name` holds `text`, not `expected`.
    [[noreturn]] void throwConversionError(
        const QString &name, const QString &text, const QString &expected) const;

    const TXMLDocumentRef &document() const { return m_document; }
    // A handle on the same element, for changing it.
    QDomElement element() const { return m_element; }

private:
    TXMLDocumentRef m_document;
    QDomElement m_element;
};

// An element whose items are its child elements of one name, in document
// order. Other child nodes (elements of another name, comments, white
// space) are not items. An index out of range throws OrventoError.
class TXMLNodeCollection : public TXMLNode
{
public:
    TXMLNodeCollection(TXMLDocumentRef document, QDomElement element, QString itemTag);

    int Count() const;
    TXMLNode Node(int index) const;
    void Clear();
    void Delete(int index);
    // Removes `item` if it is an item of this collection and returns the
    // index it had, else returns -1.
    int Remove(const TXMLNode &item);

protected:
    QDomElement itemElement(int index) const;
    QDomElement appendItem();
    QDomElement insertItem(int index);
    QDomElement firstItem() const;
    QDomElement nextItem(const QDomElement &item) const;

private:
    [[noreturn]] void throwIndexError(int index) const;

    QString m_itemTag;
};

// A collection whose items are wrapped as `TItem` (a TXMLNode type).
template<typename TItem> class TXMLItemCollection : public TXMLNodeCollection
{
public:
    using TXMLNodeCollection::TXMLNodeCollection;

    // Every item in document order, found in one walk over the children
    // (Node(i) and the typed item(i) walk from the first child each time).
    QList<TItem> Items() const
    {
        QList<TItem> items;
        for (QDomElement element = firstItem(); !element.isNull(); element = nextItem(element))
            items.append(TItem(document(), element));
        return items;
    }

    // Appends a new, empty item.
    TItem Add() { return TItem(document(), appendItem()); }
    // Inserts a new, empty item at `index` (Count() appends).
    TItem Insert(int index) { return TItem(document(), insertItem(index)); }

protected:
    TItem item(int index) const { return TItem(document(), itemElement(index)); }
};

// Formats a floating-point value for files and command lines: general form
// with at most 15 significant digits and "." as the decimal separator, with
// no trailing zeros and no point for a whole number (15, 29.97, 12.5).
QString FormatXMLDouble(double value);
