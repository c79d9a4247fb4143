#pragma once

// The tokens of a description's HTML as the description rules and Taobao's
// limits read it: text between tags, tags (comments included) and the
// attributes of a tag. Lenient like a browser: a '<' that starts no tag is
// text, and quoted values may hold '>'.

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <initializer_list>

namespace qm::html {

// The '>' that ends the tag opened at `lt`, outside quoted values; -1 when
// there is none.
inline qsizetype tagEnd(QStringView html, qsizetype lt)
{
    QChar quote;
    for (qsizetype i = lt + 1; i < html.size(); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return -1;
}

inline bool startsTag(QStringView html, qsizetype lt)
{
    if (lt + 1 >= html.size())
        return false;
    const QChar c = html[lt + 1];
    return (c.unicode() < 0x80 && c.isLetter()) || c == u'/' || c == u'!';
}

// Walks the HTML in order: onText(begin, end) for the text between the tags,
// onTag(begin, end) for every tag, comments included (end is past the '>').
template<typename OnText, typename OnTag>
void forEachToken(QStringView html, OnText onText, OnTag onTag)
{
    qsizetype i = 0;
    qsizetype textStart = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0)
            break;
        if (!startsTag(html, lt)) {
            i = lt + 1;
            continue;
        }
        qsizetype end = -1;
        if (lt + 3 < html.size() && html[lt + 1] == u'!' && html[lt + 2] == u'-' && html[lt + 3] == u'-') {
            end = html.indexOf(u"-->", lt + 4);
            end = end < 0 ? html.size() - 1 : end + 2;
        } else {
            end = tagEnd(html, lt);
        }
        if (end < 0)
            break;
        if (lt > textStart)
            onText(textStart, lt);
        onTag(lt, end + 1);
        i = end + 1;
        textStart = i;
    }
    if (html.size() > textStart)
        onText(textStart, html.size());
}

// The HTML rebuilt from what onText(text, out) and onTag(tag, out) append.
template<typename OnText, typename OnTag>
QString walkHtml(const QString& html, OnText onText, OnTag onTag)
{
    QString out;
    out.reserve(html.size());
    const QStringView view(html);
    forEachToken(
        view, [&](qsizetype begin, qsizetype end) { onText(view.sliced(begin, end - begin), out); },
        [&](qsizetype begin, qsizetype end) { onTag(view.sliced(begin, end - begin), out); });
    return out;
}

// A tag starts with '<': the characters after it tell its kind.
inline bool isComment(QStringView tag)
{
    return tag.size() >= 4 && tag[0] == u'<' && tag[1] == u'!' && tag[2] == u'-' && tag[3] == u'-';
}

inline bool isClosing(QStringView tag)
{
    return tag.size() >= 2 && tag[0] == u'<' && tag[1] == u'/';
}

// A comment or a declaration ("<!DOCTYPE ...>").
inline bool isMarkupDeclaration(QStringView tag)
{
    return tag.size() >= 2 && tag[0] == u'<' && tag[1] == u'!';
}

inline bool isSelfClosing(QStringView tag)
{
    return tag.size() >= 3 && tag[tag.size() - 2] == u'/';
}

// Where the name of the tag ends.
inline qsizetype nameEnd(QStringView tag)
{
    qsizetype i = isClosing(tag) ? 2 : 1;
    while (i < tag.size() && (tag[i].isLetterOrNumber() || tag[i] == u'-' || tag[i] == u':'))
        ++i;
    return i;
}

inline QStringView tagName(QStringView tag)
{
    const qsizetype begin = isClosing(tag) ? 2 : 1;
    return tag.sliced(begin, nameEnd(tag) - begin);
}

// Without regard to case. Names are read often (every tag against several
// wanted ones), so ASCII is compared here and only a name with other
// letters goes to Qt's folding, which gives the same answer.
inline bool nameIs(QStringView name, QStringView wanted)
{
    if (name.size() != wanted.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t a = name[i].unicode();
        const char16_t b = wanted[i].unicode();
        if (a >= 0x80 || b >= 0x80)
            return name.compare(wanted, Qt::CaseInsensitive) == 0;
        if (a != b && (a | 0x20) != (b | 0x20))
            return false;
        if (a != b && !((a | 0x20) >= u'a' && (a | 0x20) <= u'z'))
            return false;
    }
    return true;
}

inline bool nameIsOneOf(QStringView name, std::initializer_list<QStringView> names)
{
    return std::any_of(names.begin(), names.end(), [&](QStringView n) { return nameIs(name, n); });
}

// One attribute of a tag: where it stands in the tag and where its value
// stands, without the quotes (valueBegin -1: no value).
struct Attribute
{
    QStringView name;
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype valueBegin = -1;
    qsizetype valueEnd = -1;
};

// Held on the stack for a tag of common size: every tag of a description is read.
using Attributes = QVarLengthArray<Attribute, 16>;

inline Attributes attributesOf(QStringView tag)
{
    Attributes attributes;
    qsizetype i = nameEnd(tag);
    const qsizetype last = tag.size() - 1; // the '>'
    while (i < last) {
        while (i < last && (tag[i].isSpace() || tag[i] == u'/'))
            ++i;
        if (i >= last)
            break;
        Attribute a;
        a.begin = i;
        while (i < last && !tag[i].isSpace() && tag[i] != u'=' && tag[i] != u'/')
            ++i;
        a.name = tag.sliced(a.begin, i - a.begin);
        qsizetype j = i;
        while (j < last && tag[j].isSpace())
            ++j;
        if (j < last && tag[j] == u'=') {
            ++j;
            while (j < last && tag[j].isSpace())
                ++j;
            if (j < last && (tag[j] == u'"' || tag[j] == u'\'')) {
                const qsizetype close = tag.indexOf(tag[j], j + 1);
                const qsizetype valueEnd = close < 0 || close > last ? last : close;
                a.valueBegin = j + 1;
                a.valueEnd = valueEnd;
                j = valueEnd < last ? valueEnd + 1 : last;
            } else {
                a.valueBegin = j;
                while (j < last && !tag[j].isSpace())
                    ++j;
                a.valueEnd = j;
            }
            i = j;
        }
        a.end = i;
        if (a.name.isEmpty()) {
            ++i;
            continue;
        }
        attributes.append(a);
    }
    return attributes;
}

} // namespace qm::html
