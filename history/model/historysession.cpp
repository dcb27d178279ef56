#include "history/model/historysession.h"

namespace veltra::hist {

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
