#pragma once

// A gallery page read the two ways its consumers read it: as XML (an XHTML reader) and, for its
// style element, as an HTML parser does. The tests hold the page to both.

#include <QByteArray>
#include <QLatin1String>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace embedora::test {

struct XmlPage {
    QString error; // the reader's, with its line; empty when the page is well-formed
    QStringList divClasses;
    QStringList headings; // the h2 elements' text
    QString style;        // the style element's text as XML gives it (line ends as LF)
};

inline XmlPage ReadPageAsXml(const QByteArray& text) {
    XmlPage page;
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("div"))
            page.divClasses << reader.attributes().value(QLatin1String("class")).toString();
        else if (reader.name() == QLatin1String("h2"))
            page.headings << reader.readElementText();
        else if (reader.name() == QLatin1String("style"))
            page.style = reader.readElementText();
    }
    if (reader.hasError())
        page.error = reader.errorString() + QStringLiteral(" at line ") +
                     QString::number(reader.lineNumber());
    return page;
}

// The style element's text as an HTML parser reads it: raw text up to the first "</style" in any
// letter case, line ends as LF. Empty when the page has no style element.
inline QString HtmlStyleText(const QByteArray& text) {
    const QString page = QString::fromUtf8(text);
    const QString open = QStringLiteral("<style type=\"text/css\">");
    const qsizetype start = page.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype from = start + open.size();
    const qsizetype end = page.indexOf(QStringLiteral("</style"), from, Qt::CaseInsensitive);
    return page.mid(from, end - from).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// CSS without its comments, as both readings must give the same sheet.
inline QString WithoutCssComments(QString css) {
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return css.remove(comment);
}

} // namespace embedora::test
