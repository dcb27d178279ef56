#include "playout/editor/programmodel.h"

#include "common/recordfile.h"
#include "common/schedulelock.h"
#include "common/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

namespace veltra::editor {

namespace {

const QString kUndoName = QStringLiteral("undo.tmp");
const QString kBackupName = QStringLiteral("backup.kvr");
constexpr int kLineColumns = 56; // title 28, artist 18, kind 10
constexpr int kTotalIndent = 102;

QString space(int n) {
    return QString(n, QLatin1Char(' '));
}

// The records of a schedule file, read while the caller holds the lock: a missing file reads as empty.
QList<ScheduleRecord> readProgram(const QString& path) {
    if (!QFileInfo::exists(path)) return {};
    auto file = readDayFile(path);
    if (!file) throw RecordFileError(QStringLiteral("%1: cannot read the program").arg(path).toStdString());
    return std::move(file->records);
}

// Whether two lists hold the same records as a file holds them (a zone that is no number compares equal
// to itself).
bool sameRecords(const QList<ScheduleRecord>& a, const QList<ScheduleRecord>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (encodeScheduleRecord(a[i]) != encodeScheduleRecord(b[i])) return false;
    return true;
}

// Playing length of a record as the length table holds it: whole minutes within the hour and seconds of
// the cue range (ConvertSamples), as a fraction of a day.
double lengthFraction(const ScheduleRecord& r) {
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

QString kindName(DayKind kind) {
    return kind == DayKind::Music ? QStringLiteral("music") : QStringLiteral("commercials");
}

} // namespace

QString Fhelp(int n) {
    static const char* const table[] = {
        "Copy program to file",
        "Paste program from file",
        "If you want to apply changes you made, now, will be fadeout and the program will start again, else "
        "changes will be after VELTRA restart.",
        "Continue Search?",
        "Sequential raw (press for random)",
        "Random raw (press for sequential)",
        "Selected track will deleted from whole program. Are you sure?",
        "Bad \"copy & paste\" file name",
        "Dates:",
        "Time:",
        "Selected audio tracks will added to the above dates && hours. Are you sure?",
        "Next Step",
        "The program will be deleted. Are you sure?",
        "MUSIC",
        "COMMERCIALS",
        "PROGRAM",
        "Program can accept up to 500 audio tracks",
        "Unfortunally is not possible to insert jingle bigger than",
        "Are you sure you want to delete file \"",
        "Selected track will be deleted from all programs. Are you sure?",
        "",
        "End of Search",
        "Creating",
        "Closing VELTRA, program will stopped. Are you sure?",
        "Are you sure?",
        "View audio tracks with kind",
    };
    if (n < 0 || n >= int(std::size(table))) return {};
    return QString::fromLatin1(table[n]);
}

QString randomMark() {
    return QStringLiteral(".\u00B0 \u2022");
}

QString sequentialMark() {
    return QStringLiteral("\u2014\u203A  ");
}

// ---- the tick paused around a change ----

struct ProgramModel::Pause {
    EditorHost& host;
    explicit Pause(EditorHost& h) : host(h) { host.SETenv(false); }
    ~Pause() {
        try {
            host.SETenv(true);
        } catch (...) { // resuming must not end the program; the host reports its own failures
        }
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
};

ScheduleLock ProgramModel::lockFolder() const {
    return ScheduleLock(m_installation.dataFolder(), m_lockWait, [this] { m_host.waitingForLock(); });
}

ProgramModel::ProgramModel(Installation installation, EditorHost& host)
    : m_installation(std::move(installation)), m_host(host), m_date(host.today()) {}

void ProgramModel::setUndoSetting(bool on) {
    m_undoSetting = on;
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
    m_lines.clear();
    m_records.clear();
    m_lengths.clear();
    m_noym = 0;
    m_selected = -1;
    m_topLine = 0;
    const QString path = dayFilePath();
    std::optional<DayFile> file;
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
        l.number = i + 1;
        const QString line = padOrCut(r.line, kLineColumns);
        l.title = line.mid(0, 28);
        l.artist = line.mid(28, 18);
        l.kind = line.mid(46, 10);
        if (music) l.mark = r.next != 0 ? randomMark() : sequentialMark();
        l.text = l.zone + QString::number(l.number).rightJustified(3, QLatin1Char('0')) + line + l.mark;
        m_lines << l;
        sum += m_lengths[i];
    }
    if (!order.isEmpty()) m_lines << totalLine(sum);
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
    if (m_lines[m_selected].total) {
        BUTTONScon(false);
    } else {
        BUTTONScon(true);
        m_commands.GOup = m_selected > 0 && !m_lines[m_selected - 1].total;
        m_commands.GOdown = m_selected + 1 < m_lines.size() && !m_lines[m_selected + 1].total;
    }
    m_topLine = std::max(0, m_selected - 5);
}

void ProgramModel::listaClick(int index) {
    m_selected = index >= 0 && index < m_lines.size() ? index : -1;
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
    m_undoButton = false;
    m_kind = tag == 0 || tag == 2 ? DayKind::Music : DayKind::Commercials;
    LOADlista();
    m_random = false; // music: `cycleIN` shown; commercials: neither
}

void ProgramModel::hmeromhniaChange(const QDate& date) {
    if (!date.isValid()) return;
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
    if (dynamic_cast<const ScheduleBusy*>(&e)) return EditorResult::warning(QString::fromUtf8(e.what()));
    return EditorResult::warning(
        QStringLiteral("The program could not be changed; the files keep what they held.\n%1")
            .arg(QString::fromUtf8(e.what())));
}

// ---- the one way of a change ----

EditorResult ProgramModel::changeShown(const ChangeWay& way, const Edit& edit) {
    EditorResult result;
    bool stale = false;
    std::optional<Pause> pause;
    try {
        const ScheduleLock lock = lockFolder(); // the tick goes on while another program holds it
        pause.emplace(m_host);                  // and stops for the rewrite and the reload alone
        const QString path = dayFilePath();
        const QList<ScheduleRecord> before = readProgram(path);
        if (way.checkShown && !sameRecords(before, m_records)) {
            stale = true;
        } else {
            QList<ScheduleRecord> after = before;
            if (way.backup) {
                // the backup copy, and the program rebuilt from what was written there
                const QString backupPath = dataPath(kBackupName);
                writeDayFile(backupPath, before);
                after = readProgram(backupPath);
                if (!sameRecords(after, before))
                    throw RecordFileError(QStringLiteral("%1: the backup copy does not read back as written")
                                              .arg(backupPath)
                                              .toStdString());
            }
            if (edit(after, result)) {
                const bool keep = way.keepUndo && m_undoSetting;
                if (keep) {
                    m_undoButton = false; // undo.tmp is about to hold another copy
                    m_undo.reset();
                    writeDayFile(dataPath(kUndoName), before);
                }
                if (way.removeWhenEmpty && after.isEmpty())
                    removeScheduleFileLocked(path);
                else
                    writeDayFile(path, after);
                result.changed = true;
                if (keep) {
                    m_undo = UndoCopy{m_date, m_kind, before, after};
                    m_undoButton = true;
                }
            }
        }
    } catch (const std::exception& e) {
        result = failure(e);
    }
    if (!pause) pause.emplace(m_host);
    LOADlista();
    if (stale) result = EditorResult::warning(changedElsewhereText());
    return result;
}

// ---- adding ----

EditorResult ProgramModel::appendRecords(const QList<ScheduleRecord>& records, const Progress& progress,
                                         bool allOrNothing) {
    int added = 0;
    EditorResult result = changeShown(
        ChangeWay{true, false, false, false}, [&](QList<ScheduleRecord>& program, EditorResult& r) {
            // the check before anything is written
            if (program.size() >= kMaxDayRecords ||
                (allOrNothing && program.size() + records.size() > kMaxDayRecords)) {
                r = EditorResult::info(Fhelp(16));
                return false;
            }
            for (int i = 0; i < records.size(); ++i) {
                if (program.size() >= kMaxDayRecords) {
                    r = EditorResult::info(Fhelp(16));
                    break;
                }
                program << records[i];
                ++added;
                if (progress) progress(i + 1, int(records.size()));
            }
            return true;
        });
    result.added = result.changed ? added : 0;
    return result;
}

EditorResult ProgramModel::addRows(const QList<LibraryRow>& rows, const Progress& progress) {
    if (rows.isEmpty()) return EditorResult::none();
    QList<ScheduleRecord> records;
    records.reserve(rows.size());
    try {
        for (const LibraryRow& row : rows)
            records << SETaTRACK(row, m_HH, m_MM, m_kind == DayKind::Music && m_random);
    } catch (const std::exception& e) {
        return EditorResult::warning(QString::fromUtf8(e.what()));
    }
    EditorResult r = appendRecords(records, progress);
    if (r.changed) {
        m_commands = EditorCommands{true, true, true, true, true, true, true};
        EDGEdetect();
    }
    return r;
}

EditorResult ProgramModel::addRecords(const QList<ScheduleRecord>& records, bool allOrNothing) {
    if (records.isEmpty()) return EditorResult::none();
    return appendRecords(records, {}, allOrNothing);
}

// ---- deleting and moving ----

const EditorLine* ProgramModel::selectedTrack() const {
    if (m_selected < 0 || m_selected >= m_lines.size() || m_lines[m_selected].total) return nullptr;
    return &m_lines[m_selected];
}

EditorResult ProgramModel::DELtrackClick() {
    const EditorLine* line = selectedTrack();
    if (!m_commands.DELtrack || !line) return EditorResult::none();
    const int index = m_selected;
    const int record = line->record();
    EditorResult r =
        changeShown(ChangeWay{true, true, true, false}, [&](QList<ScheduleRecord>& program, EditorResult&) {
            if (record < 0 || record >= program.size()) return false;
            program.removeAt(record);
            return true;
        });
    if (r.changed) select(index);
    return r;
}

EditorResult ProgramModel::DELallClick() {
    const EditorLine* line = selectedTrack();
    if (!m_commands.DELall || !line) return EditorResult::none();
    const int record = line->record();
    return changeShown(ChangeWay{true, true, true, false},
                       [&](QList<ScheduleRecord>& program, EditorResult&) {
                           if (record < 0 || record >= program.size()) return false;
                           const qint32 key = program[record].key;
                           program.removeIf([key](const ScheduleRecord& x) { return x.key == key; });
                           return true;
                       });
}

EditorResult ProgramModel::GOdownClick(int tag) {
    if (tag == 0 && m_commands.GOup) return CHANGEpos(-1);
    if (tag == 2 && m_commands.GOdown) return CHANGEpos(+1);
    return EditorResult::none();
}

EditorResult ProgramModel::CHANGEpos(int d) {
    const EditorLine* line = selectedTrack();
    if (!line || (d != -1 && d != 1)) return EditorResult::none();
    const int index = m_selected;
    const int other = index + d;
    if (other < 0 || other >= m_lines.size() || m_lines[other].total) return EditorResult::none();
    const int a = line->record();
    const int b = m_lines[other].record();
    EditorResult r =
        changeShown(ChangeWay{true, true, true, false}, [&](QList<ScheduleRecord>& program, EditorResult&) {
            if (a < 0 || b < 0 || a >= program.size() || b >= program.size()) return false;
            program.swapItemsAt(a, b);
            return true;
        });
    if (r.changed) select(index + d);
    return r;
}

EditorResult ProgramModel::LresetClick() {
    if (!m_commands.Lreset) return EditorResult::none();
    EditorResult r =
        changeShown(ChangeWay{true, false, false, true}, [](QList<ScheduleRecord>& program, EditorResult&) {
            program.clear();
            return true;
        });
    if (r.changed) {
        m_commands.copyBUT = false;
        BUTTONScon(false);
    }
    return r;
}

qint32 ProgramModel::theAA() const {
    const EditorLine* line = selectedTrack();
    if (!line) return -1;
    auto file = readDayFile(dayFilePath());
    if (!file || line->record() >= file->records.size()) return -1;
    return file->records[line->record()].key;
}

EditorResult ProgramModel::APOpantouClick(const Progress& progress) {
    const EditorLine* line = selectedTrack();
    if (!m_commands.APOpantou || !line) return EditorResult::none();
    const int record = line->record();
    // the key as the file holds it, and the file as the list showed it
    std::optional<qint32> key;
    try {
        const ScheduleLock lock = lockFolder();
        const QList<ScheduleRecord> now = readProgram(dayFilePath());
        if (sameRecords(now, m_records) && record < now.size()) key = now[record].key;
    } catch (const std::exception& e) {
        return failure(e);
    }
    if (!key) {
        const Pause pause(m_host);
        LOADlista();
        return EditorResult::warning(changedElsewhereText());
    }
    return deleteEverywhere(*key, progress);
}

QStringList ProgramModel::programFiles() const {
    QStringList names;
    const QDir dir(m_installation.dataFolder());
    const QStringList all = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : all) {
        const QString suffix = QFileInfo(name).suffix().toLower();
        const bool extensionless = !name.contains(QLatin1Char('.'));
        if (!extensionless && suffix != QLatin1String("mus") && suffix != QLatin1String("spt") &&
            suffix != QLatin1String("kvr") && suffix != QLatin1String("tmp"))
            continue;
        names << name;
    }
    // The temporary file of a rewrite that never finished ("name.mus.tmp", "COPY.tmp" beside "COPY") is no
    // program; undo.tmp is one (no file is named "undo": it is no allowed copy-file name).
    const QStringList listed = names;
    names.removeIf([&listed](const QString& name) {
        if (!name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive)) return false;
        const QString base = name.chopped(4);
        return !QFileInfo(base).suffix().isEmpty() || listed.contains(base);
    });
    return names;
}

namespace {

// A day-format file without the records of `key`, byte for byte otherwise; nothing when it holds none.
std::optional<QByteArray> withoutKey(const RecordFileContents& contents, qint32 key) {
    QByteArray kept;
    bool found = false;
    for (qint64 i = 0; i < contents.count; ++i) {
        const char* rec = contents.records.constData() + i * kScheduleRecordSize;
        const qint32 k = qint32(quint32(quint8(rec[0])) | quint32(quint8(rec[1])) << 8 |
                                quint32(quint8(rec[2])) << 16 | quint32(quint8(rec[3])) << 24);
        if (k == key) {
            found = true;
            continue;
        }
        if (kept.isEmpty()) kept.reserve(contents.records.size());
        kept.append(rec, kScheduleRecordSize);
    }
    if (!found) return std::nullopt;
    return kept;
}

// Files rewritten under one hold of the lock and made durable together: a walk over two years of
// programs costs a few flushes of the disk instead of one per file, and holds the lock a moment at a time.
constexpr int kFilesPerBatch = 64;

} // namespace

EditorResult ProgramModel::deleteEverywhere(qint32 key, const Progress& progress) {
    // The walk over every program file may take seconds; the tick is not paused for it, so that a song
    // that ends meanwhile is followed (the window lets the tick run at each step of the progress). No
    // tick can see a file half written (each is replaced by a rename), and the engine reads the new
    // programs only at the reload of today's arrays at the end, which is made with the tick paused.
    const QDate today = m_host.today();
    const QStringList names = programFiles();
    QList<int> due; // today's and later programs and the files whose names are no dates, by index
    for (int v = 0; v < names.size(); ++v)
        if (m_installation.dateOfDayFileName(names[v], today) >= today) due << v; // past programs stay
    QStringList failed;
    QString busy;
    bool changed = false;
    std::optional<DayKind> reloadOther; // today's program of the kind not shown, when it changed
    const auto rewritten = [&](const QString& name) {
        const QString path = dataPath(name);
        changed = true;
        for (const DayKind kind : {DayKind::Music, DayKind::Commercials})
            if (path == m_installation.dayFilePath(today, kind) && kind != m_kind) reloadOther = kind;
        // the copies the undo of this session compares with lose the key as their files did
        if (m_undo) {
            const auto drop = [key](QList<ScheduleRecord>& list) {
                list.removeIf([key](const ScheduleRecord& r) { return r.key == key; });
            };
            if (name == kUndoName) drop(m_undo->before);
            if (path == m_installation.dayFilePath(m_undo->date, m_undo->kind)) drop(m_undo->after);
        }
    };
    for (qsizetype first = 0; first < due.size(); first += kFilesPerBatch) {
        QStringList chunk;
        for (const int v : due.mid(first, kFilesPerBatch))
            chunk << names[v];
        QStringList added;
        try {
            const ScheduleLock lock = lockFolder();
            AtomicBatch batch;
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                if (progress) progress(due[first + i], int(names.size()));
                const QString path = dataPath(chunk[i]);
                try {
                    const auto contents = readRecordFile(path, kScheduleRecordSize);
                    if (!contents) {
                        if (QFileInfo::exists(path)) failed << chunk[i];
                        continue;
                    }
                    if (const auto kept = withoutKey(*contents, key)) {
                        batch.add(path, *kept);
                        added << chunk[i];
                    }
                } catch (const std::exception&) {
                    failed << chunk[i];
                }
            }
            try {
                batch.commit();
            } catch (const std::exception&) {
                failed << added.mid(batch.committed());
                added = added.mid(0, batch.committed());
            }
        } catch (const ScheduleBusy& e) {
            busy = QString::fromUtf8(e.what());
            failed << chunk;
        } catch (const std::exception&) {
            failed << chunk;
        }
        for (const QString& name : added)
            rewritten(name);
    }
    {
        const Pause pause(m_host);
        LOADlista();
        // Today's other program reaches the air as well (LOADlista reloads only the shown kind).
        if (reloadOther) m_host.reloadToday(*reloadOther);
    }
    if (!failed.isEmpty()) {
        failed.removeDuplicates();
        QString text =
            QStringLiteral("The track could not be deleted from %1 file(s) of the data folder, which keep "
                           "what they held: %2")
                .arg(failed.size())
                .arg(failed.join(QStringLiteral(", ")));
        if (!busy.isEmpty()) text += QLatin1Char('\n') + busy;
        return EditorResult::warning(text, changed);
    }
    return EditorResult::none(changed);
}

// ---- undo ----

EditorResult ProgramModel::SpeedButton9Click() {
    if (!m_undoButton) return EditorResult::none();
    if (!undoEnabled()) {
        return EditorResult::warning(
            QStringLiteral("The last change was made to the %1 program of %2; it cannot be cancelled in this "
                           "program.")
                .arg(kindName(m_undo ? m_undo->kind : m_kind),
                     m_installation.shortDate(m_undo ? m_undo->date : m_date)));
    }
    EditorResult result;
    bool stale = false;
    BUTTONScon(false);
    std::optional<Pause> pause;
    try {
        const ScheduleLock lock = lockFolder();
        pause.emplace(m_host);
        const QString path = dayFilePath();
        const QList<ScheduleRecord> copy = readProgram(dataPath(kUndoName));
        const QList<ScheduleRecord> now = readProgram(path);
        if (!sameRecords(copy, m_undo->before) || !sameRecords(now, m_undo->after)) {
            stale = true;
        } else if (copy.isEmpty()) {
            // the change was made to an empty program: it is empty again, which is no fault to report
            removeScheduleFileLocked(path);
            result.changed = true;
        } else {
            writeDayFile(path, copy);
            result.changed = true;
        }
    } catch (const std::exception& e) {
        result = failure(e);
    }
    if (result.changed || stale) {
        m_undoButton = false;
        m_undo.reset();
    }
    if (!pause) pause.emplace(m_host);
    LOADlista();
    select(0);
    if (stale) result = EditorResult::warning(changedElsewhereText());
    return result;
}

// ---- copy and paste ----

QString ProgramModel::copyNameProblem(const QString& name) const {
    const QString why = QStringLiteral("\"%1\" cannot be a \"copy & paste\" file name: ").arg(name);
    if (name.trimmed().isEmpty()) return QStringLiteral("A \"copy & paste\" file needs a name.");
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Other_NotAssigned || c.isNonCharacter())
            return why + QStringLiteral("it holds a control character.");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return why + QStringLiteral("the file must stay in the data folder (no \"/\" or \"\\\").");
    if (name.contains(QLatin1String("..")))
        return why + QStringLiteral("the file must stay in the data folder (no \"..\").");
    if (name.startsWith(QLatin1Char('.')))
        return why + QStringLiteral("a name beginning with \".\" is a hidden file.");
    if (QFile::encodeName(name).size() > 250) return why + QStringLiteral("the name is too long.");
    const QString lower = name.toLower();
    const QString suffix = QFileInfo(lower).suffix();
    static const QStringList working = {QStringLiteral("undo.tmp"), QStringLiteral("backup.kvr"),
                                        QStringLiteral("schedule.lock"), QStringLiteral("wizard.kvr"),
                                        QStringLiteral("schedule.removed"),
                                        QStringLiteral("undo")};
    if (working.contains(lower))
        return why + QStringLiteral("it is the name of a working file of the program editor.");
    if (suffix == QLatin1String("mus") || suffix == QLatin1String("spt"))
        return why + QStringLiteral("it is the name of a day's program.");
    if (suffix == QLatin1String("tmp") || suffix == QLatin1String("kvr") || suffix == QLatin1String("lock"))
        return why + QStringLiteral(
                         "names ending in \".tmp\", \".kvr\" or \".lock\" belong to the program's working "
                         "files.");
    QString base = name;
    if (const int dot = base.indexOf(QLatin1Char('.')); dot >= 0) base.truncate(dot);
    base.replace(QLatin1Char('S'), QLatin1Char('/'));
    if (m_installation.parseShortDate(base).isValid())
        return why + QStringLiteral("it reads as a date, like the name of a day's program.");
    return {};
}

EditorResult ProgramModel::COPYto(const QString& name) {
    if (const QString problem = copyNameProblem(name); !problem.isEmpty())
        return EditorResult::warning(problem);
    try {
        const ScheduleLock lock = lockFolder();
        writeDayFile(dataPath(name), readProgram(dayFilePath()));
    } catch (const std::exception& e) {
        return failure(e);
    }
    return EditorResult::none(true);
}

EditorResult ProgramModel::copyBUTClick() {
    if (!m_commands.copyBUT) return EditorResult::none();
    EditorResult r = COPYto(m_copyName);
    if (r.changed) m_paste = true;
    return r;
}

EditorResult ProgramModel::ADDmanyTRACKS(const QString& name) {
    if (const QString problem = copyNameProblem(name); !problem.isEmpty())
        return EditorResult::warning(problem);
    QList<ScheduleRecord> source;
    try {
        const ScheduleLock lock = lockFolder();
        source = readProgram(dataPath(name));
    } catch (const std::exception& e) {
        return failure(e); // the lock or the file, not the name: the real reason
    }
    if (source.isEmpty()) return EditorResult::info(Fhelp(7));
    EditorResult r = appendRecords(source, {});
    select(0);
    return r;
}

EditorResult ProgramModel::pasteBUTClick() {
    if (!m_paste) return EditorResult::none();
    EditorResult r = ADDmanyTRACKS(m_copyName);
    if (r.changed) m_commands.copyBUT = true;
    return r;
}

QStringList ProgramModel::TEpilogh() const {
    QStringList names;
    const QDir dir(m_installation.dataFolder());
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        if (!name.contains(QLatin1Char('.'))) names << name;
    return names;
}

EditorResult ProgramModel::confirmCopyFile(const QString& name) {
    if (const QString problem = copyNameProblem(name); !problem.isEmpty())
        return EditorResult::warning(problem);
    m_copyName = name;
    m_paste = true;
    return EditorResult::none();
}

EditorResult ProgramModel::deleteCopyFile(const QString& name) {
    if (const QString problem = copyNameProblem(name); !problem.isEmpty())
        return EditorResult::warning(problem);
    try {
        const ScheduleLock lock = lockFolder();
        removeScheduleFileLocked(dataPath(name));
    } catch (const std::exception& e) {
        return failure(e);
    }
    return EditorResult::none(true);
}

void ProgramModel::KeepUNDO() {
    m_undoButton = false;
    m_undo.reset();
    if (!m_undoSetting) return;
    try {
        const ScheduleLock lock = lockFolder();
        const QList<ScheduleRecord> before = readProgram(dayFilePath());
        writeDayFile(dataPath(kUndoName), before);
        m_undo = UndoCopy{m_date, m_kind, before, before};
    } catch (const std::exception&) {
        // no copy, no undo: the change itself goes on
    }
}

void ProgramModel::afterOutsideChange(const QDate& date, DayKind kind, bool random) {
    const Pause pause(m_host);
    if (m_undo) {
        // what the change left in the program the copy is of; undo puts the copy back only over that
        try {
            m_undo->after = readProgram(m_installation.dayFilePath(m_undo->date, m_undo->kind));
            m_undoButton = !sameRecords(m_undo->after, m_undo->before);
        } catch (const std::exception&) {
            m_undoButton = false;
        }
        if (!m_undoButton) m_undo.reset();
    }
    if (kind != m_kind) m_paste = false; // as the program switch does
    if (date.isValid()) m_date = date;
    m_kind = kind;
    m_random = kind == DayKind::Music && random;
    LOADlista();
}

} // namespace veltra::editor
