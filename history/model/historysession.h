// What the viewer, the report and the command line share: the installation, the index of its history
// file, and the steps from a date and a selection of kinds to rows, report pages and the export file.
// Thread: the thread that owns it (the GUI thread in the viewer).
#pragma once

#include "common/installation.h"
#include "history/model/historyexport.h"
#include "history/model/historyindex.h"
#include "history/model/historyreport.h"
#include "history/model/historytexts.h"

#include <QStringList>
#include <functional>
#include <unordered_map>
#include <vector>

namespace veltra::hist {

class HistorySession {
  public:
    HistorySession(Installation installation, QString longTimeFormat);

    const Installation& installation() const { return m_installation; }
    const QString& longTimeFormat() const { return m_longTimeFormat; }

    // The entries of `date` of the selected kinds, in order of play.
    QList<HistoryRecord> entries(const QDate& date, const KindSelection& selection);
    // Their row lines (the viewer's Search).
    QStringList rows(const QDate& date, const KindSelection& selection);
    // The same lines, each ended by its track's loudness (loudnessField); `loudness` gives the integrated
    // loudness of the tracks of given keys that have a measurement (it may throw: the export then fails).
    using LoudnessLookup = std::function<std::unordered_map<qint32, double>(const std::vector<qint32>& keys)>;
    QStringList rowsWithLoudness(const QDate& date, const KindSelection& selection,
                                 const LoudnessLookup& loudness);
    // The report pages; none when nothing is selected.
    QList<ReportPage> report(const QDate& date, const KindSelection& selection, const QDate& today);

    QString exportName(const QDate& date) const;
    QByteArray exportBytes(const QStringList& rows, const QDate& date, const KindSelection& selection,
                           const QDate& today) const;

    QString iniPath() const { return m_installation.iniPath(); }

  private:
    Installation m_installation;
    QString m_longTimeFormat;
    HistoryIndex m_index;
};

} // namespace veltra::hist
