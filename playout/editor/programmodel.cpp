/*
 * Keeps the shown program's state and rebuilds it from the day file. LOADlista resets everything,
 * reads the records, fills the length table, has rebuildLines build the zone-sorted lines with
 * their totals, selects the last record's line and reloads today's arrays of the shown kind.
 * BUTTONScon and EDGEdetect keep the seven command flags in line with the selection after each
 * load and each selection. The date and kind switches pause the tick around their reload, and
 * completeTexts fills the lines' whole texts once per load. readProgram, sameRecords and failure
 * serve changeShown and the delete-everywhere walk.
 */
#include "playout/editor/programmodel.h"

#include "common/history.h"
#include "common/text.h"
#include "playout/editor/programparts.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <numeric>

namespace veltra::editor {

// File names in the data folder, joined to it by dataPath: the undo copy, and the backup that
// changes with backup write.
const QString kUndoName = QStringLiteral("undo.tmp");
const QString kBackupName = QStringLiteral("backup.kvr");

// The records of a schedule file, read while the caller holds the lock: a missing file reads as empty.
QList<ScheduleRecord> readProgram(const QString& path) {
    // A missing file reads as empty, while one that cannot be read throws, so a change aborts
    // instead of rewriting a damaged program from nothing.
    if (!QFileInfo::exists(path)) return {};
    auto file = readDayFile(path);
    if (!file) throw RecordFileError(QStringLiteral("%1: cannot read the program").arg(path).toStdString());
    return std::move(file->records);
}

// Whether two lists hold the same records as a file holds them (a zone that is no number compares equal
// to itself).
bool sameRecords(const QList<ScheduleRecord>& a, const QList<ScheduleRecord>& b) {
    // Records are compared by their encoded bytes, so two lists match exactly when they would be
    // written the same.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (encodeScheduleRecord(a[i]) != encodeScheduleRecord(b[i])) return false;
    return true;
}

namespace {

constexpr int kLineColumns = 56; // title 28, artist 18, kind 10
constexpr int kTotalIndent = 102;

QString space(int n) {
    return QString(n, QLatin1Char(' '));
}

// Playing length of a record as the length table holds it: whole minutes within the hour and seconds of
// the cue range (ConvertSamples), as a fraction of a day.
double lengthFraction(const ScheduleRecord& r) {
    // The cue difference is taken in 64 bits. Only the two-digit minutes at positions 0-1 and the
    // seconds at 3-4 are read: "03:25" gives 205 seconds, which is 205/86400 of a day.
    const QString mmss = ConvertSamples(qint64(r.end) - qint64(r.start));
    const int seconds = mmss.left(2).toInt() * 60 + mmss.mid(3, 2).toInt();
    return seconds / 86400.0;
}

QString zoneText(double zone) {
    return zoneInDay(zone) ? CUtime(false, zone) : QStringLiteral("??:??");
}

bool isClockZone(const QString& zone) {
    return zone.size() == 5 && zone[0].isDigit() && zone[1].isDigit() && zone[2] == QLatin1Char(':') &&
           zone[3].isDigit() && zone[4].isDigit();
}

} // namespace

ScheduleLock ProgramModel::lockFolder() const {
    return ScheduleLock(m_installation.dataFolder(), m_lockWait, [this] { m_host.waitingForLock(); });
}

ProgramModel::ProgramModel(Installation installation, EditorHost& host)
    : m_installation(std::move(installation)), m_host(host), m_date(host.today()) {}

void ProgramModel::setUndoSetting(bool on) {
    m_undoSetting = on;
    // Turning undo off also drops the kept copy, so turning it on again cannot revive an older
    // one.
    if (!on) {
        m_undoButton = false;
        m_undo.reset();
    }
}

QString ProgramModel::dayFilePath() const {
    return m_installation.dayFilePath(m_date, m_kind);
}

QString ProgramModel::dataPath(const QString& name) const {
    return m_installation.dataFolder() + QLatin1Char('/') + name;
}

QStringList ProgramModel::listaTexts() const {
    QStringList texts;
    texts.reserve(m_lines.size());
    for (const EditorLine& l : m_lines)
        texts << l.text;
    return texts;
}

double ProgramModel::lengthOf(int record) const {
    if (record < 0 || record >= m_lengths.size()) return 0;
    return m_lengths[record];
}

int ProgramModel::lineOfRecord(int record) const {
    for (int i = 0; i < m_lines.size(); ++i)
        if (!m_lines[i].total && m_lines[i].record() == record) return i;
    return -1;
}

bool ProgramModel::undoEnabled() const {
    // Undo is offered only while the editor shows the date and kind the copy was taken of.
    return m_undoButton && m_undo && m_undo->date == m_date && m_undo->kind == m_kind;
}

QString ProgramModel::copyHint() const {
    return Fhelp(0) + QStringLiteral(" \"") + m_copyName + QStringLiteral("\" Ctrl+C");
}

QString ProgramModel::pasteHint() const {
    return Fhelp(1) + QStringLiteral(" \"") + m_copyName + QStringLiteral("\" Ctrl+V");
}

// ---- the list ----

void ProgramModel::LOADlista() {
    // Everything derived from the file is reset first, so a missing or unreadable file shows as an
    // empty program with no line selected. m_textsCompleted is cleared so completeTexts runs once
    // for this load.
    m_lines.clear();
    m_records.clear();
    m_lengths.clear();
    m_noym = 0;
    m_selected = -1;
    m_topLine = 0;
    m_textsCompleted = false;
    const QString path = dayFilePath();
    std::optional<DayFile> file;
    // A missing file is not read at all, and a readDayFile result without a value also leaves the
    // records empty.
    if (QFileInfo::exists(path)) file = readDayFile(path);
    if (file) {
        m_records = std::move(file->records);
        m_lengths.reserve(m_records.size());
        for (const ScheduleRecord& r : m_records)
            m_lengths << lengthFraction(r);
        rebuildLines();
        m_noym = int(m_records.size());
    }
    BUTTONScon(!m_records.isEmpty());
    if (!m_records.isEmpty()) {
        // the line of the file's last record
        m_selected = lineOfRecord(int(m_records.size()) - 1);
        m_topLine = std::max(0, m_selected - 5);
        EDGEdetect(); // the moves only towards a neighbouring track line
    }
    // Today's day arrays of the shown kind, whatever date is shown: the way an edit of today's program
    // reaches the air. A missing file leaves the engine's arrays as they are.
    m_host.reloadToday(m_kind);
}

void ProgramModel::rebuildLines() {
    QList<int> order(m_records.size());
    std::iota(order.begin(), order.end(), 0);
    QStringList zones;
    zones.reserve(m_records.size());
    for (const ScheduleRecord& r : m_records)
        zones << zoneText(r.zone);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return zones[a] < zones[b]; });

    const bool music = m_kind == DayKind::Music;
    const auto totalLine = [](double sum) {
        EditorLine t;
        t.total = true;
        t.totalTime = CUtime(true, sum);
        t.text = space(kTotalIndent) + t.totalTime;
        return t;
    };
    double sum = 0;
    for (int k = 0; k < order.size(); ++k) {
        const int i = order[k];
        const ScheduleRecord& r = m_records[i];
        if (k > 0 && zones[i] != zones[order[k - 1]]) {
            m_lines << totalLine(sum);
            sum = 0;
        }
        EditorLine l;
        l.zone = zones[i];
        // The file index plus one, so record() maps a line back to its record whatever its place
        // in the list.
        l.number = i + 1;
        const QString line = padOrCut(r.line, kLineColumns);
        l.title = line.mid(0, 28);
        l.artist = line.mid(28, 18);
        l.kind = line.mid(46, 10);
        l.wholeTitle = l.title.trimmed();
        l.wholeArtist = l.artist.trimmed();
        if (music) l.mark = r.next != 0 ? randomMark() : sequentialMark();
        // rightJustified does not cut, so from record 1000 on the number takes four characters and
        // shifts the rest of the text.
        l.text = l.zone + QString::number(l.number).rightJustified(3, QLatin1Char('0')) + line + l.mark;
        m_lines << l;
        sum += m_lengths[i];
    }
    // An empty program gets no total line and so no lines at all.
    if (!order.isEmpty()) m_lines << totalLine(sum);
}

void ProgramModel::completeTexts() {
    if (m_textsCompleted) return;
    // Set before the checks, so a load without a library or without records is not tried again
    // until the next load.
    m_textsCompleted = true;
    if (!m_rowsOfKeys || m_records.isEmpty()) return;
    std::vector<qint32> keys;
    QSet<qint32> seen;
    // Each key is asked for once, in first-seen order, however many records share it.
    for (const ScheduleRecord& r : m_records)
        if (!seen.contains(r.key)) {
            seen.insert(r.key);
            keys.push_back(r.key);
        }
    QHash<qint32, PlayTexts> rows;
    try {
        for (const LibraryRow& row : m_rowsOfKeys(keys))
            rows.insert(row.Aa, PlayTexts{row.Title, row.Artist});
    } catch (const std::exception&) {
        return; // the lines' own texts stay
    }
    for (EditorLine& l : m_lines) {
        if (l.total || l.record() < 0 || l.record() >= m_records.size()) continue;
        const auto it = rows.constFind(m_records[l.record()].key);
        if (it == rows.cend()) continue;
        l.wholeTitle = wholeOrCut(l.title, it->title);
        l.wholeArtist = wholeOrCut(l.artist, it->artist);
    }
}

void ProgramModel::BUTTONScon(bool on) {
    m_commands = on ? EditorCommands{true, true, true, true, true, true, true} : EditorCommands{};
}

void ProgramModel::EDGEdetect() {
    if (m_lines.isEmpty()) return;
    if (m_selected < 0 || m_selected >= m_lines.size()) {
        // No line selected (a deletion left the remembered index past the end): the program commands stay,
        // the commands of a selected line are off.
        m_selected = -1;
        m_commands.DELtrack = m_commands.DELall = m_commands.APOpantou = false;
        m_commands.GOup = m_commands.GOdown = false;
        return;
    }
    // A selected total line turns off every command, Lreset and copyBUT included.
    if (m_lines[m_selected].total) {
        BUTTONScon(false);
    } else {
        BUTTONScon(true);
        // A move needs a track line on that side; a total line or the end of the list blocks it.
        m_commands.GOup = m_selected > 0 && !m_lines[m_selected - 1].total;
        m_commands.GOdown = m_selected + 1 < m_lines.size() && !m_lines[m_selected + 1].total;
    }
    m_topLine = std::max(0, m_selected - 5);
}

void ProgramModel::listaClick(int index) {
    m_selected = index >= 0 && index < m_lines.size() ? index : -1;
    // Only a track line with a clock zone sets HH/MM; any other click only selects.
    if (m_selected >= 0 && !m_lines[m_selected].total && isClockZone(m_lines[m_selected].zone)) {
        m_HH = m_lines[m_selected].zone.left(2);
        m_MM = m_lines[m_selected].zone.mid(3, 2);
    }
    EDGEdetect();
}

void ProgramModel::select(int index) {
    m_selected = index >= 0 && index < m_lines.size() ? index : -1;
    EDGEdetect();
}

void ProgramModel::HHChange(int value) {
    m_HH = ZEROfill(value);
}

void ProgramModel::MMChange(int value) {
    m_MM = ZEROfill(value + 100);
}

void ProgramModel::setZone(int hour, int minute) {
    HHChange(hour);
    MMChange(minute);
}

void ProgramModel::randomINClick() {
    if (m_kind == DayKind::Music) m_random = !m_random;
}

void ProgramModel::MusicPROClick(int tag) {
    if (tag < 0 || tag > 3) return;
    if (tag >= 2) m_date = m_host.today();
    const Pause pause(m_host);
    m_paste = false;
    // Paste is disabled and undo hidden, but the undo copy itself is not dropped.
    m_undoButton = false;
    m_kind = tag == 0 || tag == 2 ? DayKind::Music : DayKind::Commercials;
    LOADlista();
    m_random = false; // music: `cycleIN` shown; commercials: neither
}

void ProgramModel::hmeromhniaChange(const QDate& date) {
    if (!date.isValid()) return;
    // Unlike setDate, a date the operator picks hides undo.
    m_undoButton = false;
    const Pause pause(m_host);
    m_date = date;
    LOADlista();
}

void ProgramModel::setDate(const QDate& date) {
    if (!date.isValid()) return;
    const Pause pause(m_host);
    m_date = date;
    LOADlista();
}

void ProgramModel::show(const QDate& date, DayKind kind) {
    const Pause pause(m_host);
    if (date.isValid()) m_date = date;
    if (kind != m_kind) {
        m_kind = kind;
        m_random = false;
    }
    LOADlista();
}

void ProgramModel::COPYnameChange(const QString& name) {
    m_copyName = name; // setChint: the hints follow the name
}

// ---- confirmations ----

QString ProgramModel::confirmDeleteEvery() {
    return Fhelp(6);
}
QString ProgramModel::confirmDeleteEverywhere() {
    return Fhelp(19);
}
QString ProgramModel::confirmClear() {
    return Fhelp(12);
}
QString ProgramModel::confirmCopy() const {
    return Fhelp(0) + QStringLiteral(" \"") + m_copyName + QStringLiteral("\".\r") + Fhelp(24);
}
QString ProgramModel::confirmDeleteCopy(const QString& name) {
    return Fhelp(18) + name + QStringLiteral("\" ;"); // the Greek question mark is ";" in the code page
}

QString ProgramModel::changedElsewhereText() {
    return QStringLiteral(
        "The program was changed by another program after it was shown here, so nothing was "
        "changed. The list now shows the program as it is; check it and try again.");
}

EditorResult ProgramModel::failure(const std::exception& e) const {
    // A busy lock's own text is shown alone; any other failure gets the prefix.
    if (dynamic_cast<const ScheduleBusy*>(&e)) return EditorResult::warning(QString::fromUtf8(e.what()));
    return EditorResult::warning(
        QStringLiteral("The program could not be changed; the files keep what they held.\n%1")
            .arg(QString::fromUtf8(e.what())));
}

} // namespace veltra::editor
