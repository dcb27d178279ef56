/*
 * Joins the installation, the long time format and a HistoryIndex over the installation's history
 * path. Every query goes through entries(), so one index lasts for the life of the session and is
 * only extended between calls. rows, report, exportName and exportBytes hand the installation's
 * short date format and the long time format to the row, report and export functions.
 */
#include "history/model/historysession.h"

#include <algorithm>

namespace veltra::hist {

// m_index is built from m_installation.historyPath(); this works because m_installation is
// declared, and so initialised, before m_index.
HistorySession::HistorySession(Installation installation, QString longTimeFormat)
    : m_installation(std::move(installation)), m_longTimeFormat(std::move(longTimeFormat)),
      m_index(m_installation.historyPath()) {}

QList<HistoryRecord> HistorySession::entries(const QDate& date, const KindSelection& selection) {
    return m_index.entriesOf(date, selection.kinds());
}

QStringList HistorySession::rows(const QDate& date, const KindSelection& selection) {
    QStringList out;
    for (const HistoryRecord& r : entries(date, selection))
        out.append(rowLine(r, m_longTimeFormat));
    return out;
}

QStringList HistorySession::rowsWithLoudness(const QDate& date, const KindSelection& selection,
                                             const LoudnessLookup& loudness) {
    const QList<HistoryRecord> plays = entries(date, selection);
    // Sorting and then unique leaves each track key once, so plays 7, 3, 7 give the lookup the
    // keys 3 and 7.
    std::vector<qint32> keys;
    for (const HistoryRecord& r : plays)
        keys.push_back(r.Aa);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // An exception thrown by the lookup passes straight out of this function.
    const std::unordered_map<qint32, double> lufs = loudness(keys);
    QStringList out;
    for (const HistoryRecord& r : plays) {
        const auto it = lufs.find(r.Aa);
        out.append(rowLine(r, m_longTimeFormat) +
                   loudnessField(it == lufs.end() ? std::nullopt : std::optional<double>(it->second)));
    }
    return out;
}

QList<ReportPage> HistorySession::report(const QDate& date, const KindSelection& selection,
                                         const QDate& today) {
    const ReportSettings settings{selection, date, today, m_installation.shortDateFormat(), m_longTimeFormat};
    return layoutReport(entries(date, selection), settings);
}

QString HistorySession::exportName(const QDate& date) const {
    return exportFileName(date, m_installation.shortDateFormat());
}

QByteArray HistorySession::exportBytes(const QStringList& rows, const QDate& date,
                                       const KindSelection& selection, const QDate& today) const {
    return exportFileBytes(reportTitle(selection), date, today, m_installation.shortDateFormat(), rows);
}

} // namespace veltra::hist
