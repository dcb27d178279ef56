/*
 * Holds an installation's absolute folder and its short date format, and builds dated file names
 * and paths from them. open reads the format from the Regional section of radio.ini; when it is
 * empty, open derives one from the locale and stores it there. openReadOnly never writes the file.
 * Day file names are the short date with '/' turned into 'S' plus an extension; dateOfDayFileName
 * reverses that mapping.
 */
#include "common/installation.h"

#include "common/ini.h"

#include <QDir>
#include <QRegularExpression>

namespace veltra {

namespace {
const QString kRegional = QStringLiteral("Regional");
const QString kShortDateKey = QStringLiteral("short date format");
const QString kFallbackFormat = QStringLiteral("dd/MM/yyyy");

// True when the format has day, month and year fields and the same single separator between them.
bool isPlainNumericFormat(const QString& fmt, QChar* separator) {
    // The \2 back-reference forces both separators to match. Both "d/M/yy" and "dd.MM.yyyy" pass,
    // but "d/M-yy" does not.
    static const QRegularExpression re(QStringLiteral("^(d{1,2}|M{1,2}|y{2,4})([^dMy])(d{1,2}|M{1,2}|y{2,4})"
                                                      "\\2(d{1,2}|M{1,2}|y{2,4})$"));
    const auto m = re.match(fmt);
    if (!m.hasMatch()) return false;
    QString fields;
    for (int i : {1, 3, 4})
        fields += m.captured(i).at(0);
    // Sorting the first letters of the fields gives "Mdy" only when there is one day, one month
    // and one year field: 'M' sorts before 'd' and 'y'.
    std::sort(fields.begin(), fields.end());
    if (fields != QStringLiteral("Mdy")) return false;
    *separator = m.captured(2).at(0);
    return !separator->isSpace() && !separator->isLetterOrNumber();
}
} // namespace

Installation::Installation(QString folder, QString shortDateFormat)
    : m_folder(std::move(folder)), m_shortDateFormat(std::move(shortDateFormat)) {
    // A lone "/" is kept, so the root folder stays a valid path.
    while (m_folder.size() > 1 && m_folder.endsWith(QLatin1Char('/')))
        m_folder.chop(1);
}

Installation Installation::open(const QString& folder, const QLocale& locale) {
    Installation inst(QDir(folder).absolutePath(), {});
    QString fmt;
    try {
        IniFile ini(inst.iniPath());
        fmt = ini.readString(kRegional, kShortDateKey).trimmed();
        if (fmt.isEmpty()) {
            fmt = deriveShortDateFormat(locale);
            // When this write throws, `fmt` already holds the derived format, and the handler
            // below keeps it.
            ini.writeString(kRegional, kShortDateKey, fmt);
        }
    } catch (const IniError&) {
        // An unreadable or unwritable radio.ini: go on with the locale's format.
        if (fmt.isEmpty()) fmt = deriveShortDateFormat(locale);
    }
    inst.m_shortDateFormat = fmt;
    return inst;
}

Installation Installation::openReadOnly(const QString& folder, const QLocale& locale) {
    Installation inst(QDir(folder).absolutePath(), {});
    QString fmt;
    try {
        fmt = IniFile(inst.iniPath()).readString(kRegional, kShortDateKey).trimmed();
    } catch (const IniError&) {
    }
    inst.m_shortDateFormat = fmt.isEmpty() ? deriveShortDateFormat(locale) : fmt;
    return inst;
}

QString Installation::deriveShortDateFormat(const QLocale& locale) {
    QString fmt = locale.dateFormat(QLocale::ShortFormat);
    QChar sep;
    if (!isPlainNumericFormat(fmt, &sep)) return kFallbackFormat;
    // Widens any year field to four digits: "d/M/yy" becomes "d/M/yyyy".
    fmt.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
    return fmt;
}

QString Installation::deriveLongTimeFormat(const QLocale& locale) {
    QString fmt = locale.timeFormat(QLocale::LongFormat);
    // Removes the time zone field and the spaces around it: "HH:mm:ss t" becomes "HH:mm:ss".
    fmt.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    fmt = fmt.trimmed();
    return fmt.isEmpty() ? QStringLiteral("HH:mm:ss") : fmt;
}

QString Installation::path(const QString& relative) const {
    return m_folder + QLatin1Char('/') + relative;
}

QString Installation::shortDate(const QDate& date) const {
    return date.toString(m_shortDateFormat);
}

QDate Installation::parseShortDate(const QString& text) const {
    return QDate::fromString(text.trimmed(), m_shortDateFormat);
}

QString Installation::dayFileName(const QDate& date, DayKind kind) const {
    // Turns '/' into 'S' so that the date fits in a file name: "dd/MM/yyyy" gives "ddSMMSyyyy"
    // plus the extension.
    return shortDate(date).replace(QLatin1Char('/'), QLatin1Char('S')) + dayFileExtension(kind);
}

QString Installation::dayFilePath(const QDate& date, DayKind kind) const {
    return dataFolder() + QLatin1Char('/') + dayFileName(date, kind);
}

QDate Installation::dateOfDayFileName(const QString& name, const QDate& today) const {
    QString text = name;
    text.replace(QLatin1Char('S'), QLatin1Char('/'));
    // Drops the last four characters, taken as the extension, before parsing.
    text.chop(4);
    const QDate d = parseShortDate(text);
    // A name that does not parse as a date falls back to `today`.
    return d.isValid() ? d : today;
}

} // namespace veltra
