// An installation folder: where every file of the three programs is found, and the date and time
// formats the installation uses for names and shown dates.
//
// The short date format is pinned per installation so that every program, started under any user or
// service locale, computes the same day-file names: the first program that finds none in radio.ini
// (section "Regional", key "short date format") derives it from the locale with a four-digit year and
// writes it there; all programs read it from there.
//
// Thread: any (a plain value once opened).
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace veltra {

enum class DayKind { Music, Commercials }; // ".mus", ".spt"

class Installation {
  public:
    // The installation at `folder` (normally the working directory at start). Reads, or pins, the short
    // date format in radio.ini; when radio.ini cannot be written the derived format is used as it is.
    static Installation open(const QString& folder, const QLocale& locale = QLocale::system());
    // The same without writing anything: a format found in radio.ini, else the locale's (a rehearsal or a
    // tool that must leave the installation untouched).
    static Installation openReadOnly(const QString& folder, const QLocale& locale = QLocale::system());
    // An installation with a given short date format, touching no file (tests, tools).
    Installation(QString folder, QString shortDateFormat);

    const QString& folder() const { return m_folder; } // ends without "/"
    const QString& shortDateFormat() const { return m_shortDateFormat; }

    QString path(const QString& relative) const; // folder + "/" + relative
    QString dataFolder() const { return path(QStringLiteral("data")); }
    QString iniPath() const { return path(QStringLiteral("radio.ini")); }
    QString historyPath() const { return path(QStringLiteral("history.kvr")); }
    QString errorLogPath() const { return path(QStringLiteral("errors.log")); } // faults shown on the air

    QString shortDate(const QDate& date) const;
    // A date in the short date format; invalid when the text is no date.
    QDate parseShortDate(const QString& text) const;

    // The day-file name: the short date with every "/" replaced by "S", plus ".mus" or ".spt".
    QString dayFileName(const QDate& date, DayKind kind) const;
    QString dayFilePath(const QDate& date, DayKind kind) const;
    // The date of a day-file name: every "S" back to "/", the extension dropped; `today` when the rest
    // is no date.
    QDate dateOfDayFileName(const QString& name, const QDate& today) const;

    // The short date format derived from a locale: its own when it is made of day, month and year
    // fields and one separator (the year always in four digits), otherwise "dd/MM/yyyy".
    static QString deriveShortDateFormat(const QLocale& locale);
    // The locale's long time format without its time-zone part.
    static QString deriveLongTimeFormat(const QLocale& locale);

  private:
    QString m_folder;
    QString m_shortDateFormat;
};

inline QString dayFileExtension(DayKind kind) {
    return kind == DayKind::Music ? QStringLiteral(".mus") : QStringLiteral(".spt");
}

} // namespace veltra
