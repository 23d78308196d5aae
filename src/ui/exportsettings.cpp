/*
 * Reads and writes the export options in one group of a QSettings store. Reading starts from a
 * default ExportSettings and replaces a field only when its key holds an accepted value, so a bad
 * entry costs a warning and its own default, not the other options. textOf fetches the text of a
 * key, and readBool or ReadExportSettings judges it. The key names and spellings that
 * WriteExportSettings uses must match the ones read.
 */
#include "ui/exportsettings.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace embedora {

namespace {

// The settings group the export options live in.
QString group() {
    return QStringLiteral("Export");
}

// Warns of key's value, which is not one the program writes, and names the default it takes.
void warnInvalid(const QString& key, const QString& value, const QString& expected,
                 const QString& fallback) {
    // One arg() call with all five strings fills the places in a single pass, so a stored value
    // such as "%1" is printed as it is.
    qWarning().noquote() << QStringLiteral("Embedora settings: %1/%2 is \"%3\", not %4; using %5")
                                .arg(group(), key, value, expected, fallback);
}

// The value as text, or nothing when the key is not there.
std::optional<QString> textOf(const QSettings& store, const QString& key) {
    // A missing key is kept apart from an empty value: the first leaves the default silently, the
    // second still goes through the caller's check.
    if (!store.contains(key))
        return std::nullopt;
    const QVariant value = store.value(key);
    // A list (a value with commas, for QSettings) is not a value we write: joined, it shows as
    // it stands in the file.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

bool readBool(const QSettings& store, const QString& key, bool fallback) {
    const std::optional<QString> text = textOf(store, key);
    if (!text)
        return fallback;
    // A stored bool reads as "true" or "false" in text form. "TRUE" and "1" count as well, while
    // "yes" ends in the warning and the fallback.
    if (text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || *text == u'1')
        return true;
    if (text->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || *text == u'0')
        return false;
    warnInvalid(key, *text, QStringLiteral("true or false"),
                fallback ? QStringLiteral("true") : QStringLiteral("false"));
    return fallback;
}

} // namespace

ExportSettings ReadExportSettings(QSettings& store) {
    ExportSettings settings;
    // Returns before beginGroup, so the store is not left inside the group.
    if (store.status() != QSettings::NoError) {
        qWarning().noquote() << QStringLiteral(
                                    "Embedora settings: \"%1\" can't be read; using the defaults")
                                    .arg(store.fileName());
        return settings;
    }
    store.beginGroup(group());
    settings.retina = readBool(store, QStringLiteral("Retina"), settings.retina);
    settings.optimize = readBool(store, QStringLiteral("Optimize"), settings.optimize);
    if (const std::optional<QString> form = textOf(store, QStringLiteral("Form"))) {
        if (const std::optional<SheetForm> named = SheetFormNamed(form->toStdString()))
            settings.form = *named;
        else
            warnInvalid(QStringLiteral("Form"), *form, QStringLiteral("css, vars, scss or json"),
                        QStringLiteral("css"));
    }
    if (const std::optional<QString> selector = textOf(store, QStringLiteral("Selector"))) {
        const std::string text = selector->toStdString();
        // An empty selector is taken without asking SelectorTemplateProblem; a rejected one leaves
        // the default.
        if (text.empty() || !SelectorTemplateProblem(text))
            settings.selector = text;
        else
            qWarning().noquote()
                << QStringLiteral("Embedora settings: %1/Selector %2; using .{class}")
                       .arg(group(), QString::fromStdString(*SelectorTemplateMessage(text)));
    }
    if (const std::optional<QString> ends = textOf(store, QStringLiteral("LineEnds"))) {
        // Unlike the booleans, these words are compared with their case: "LF" matches neither, so
        // it is warned about and the field keeps its default.
        if (*ends == QLatin1String("lf"))
            settings.lfLineEnds = true;
        else if (*ends != QLatin1String("crlf"))
            warnInvalid(QStringLiteral("LineEnds"), *ends, QStringLiteral("crlf or lf"),
                        QStringLiteral("crlf"));
    }
    store.endGroup();
    return settings;
}

void WriteExportSettings(QSettings& store, const ExportSettings& settings) {
    store.beginGroup(group());
    store.setValue(QStringLiteral("Retina"), settings.retina);
    // A string_view need not end in a zero, so its length is passed along.
    const std::string_view form = SheetFormName(settings.form);
    store.setValue(QStringLiteral("Form"),
                   QString::fromLatin1(form.data(), qsizetype(form.size())));
    store.setValue(QStringLiteral("Selector"), QString::fromStdString(settings.selector));
    store.setValue(QStringLiteral("Optimize"), settings.optimize);
    store.setValue(QStringLiteral("LineEnds"),
                   settings.lfLineEnds ? QStringLiteral("lf") : QStringLiteral("crlf"));
    store.endGroup();
    // Writes the values out now instead of at a later moment of QSettings' choosing.
    store.sync();
}

} // namespace embedora
