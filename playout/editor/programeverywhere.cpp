#include "common/recordfile.h"
#include "playout/editor/programmodel.h"
#include "playout/editor/programparts.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace veltra::editor {

// ---- deleting a track from every program ----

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

} // namespace veltra::editor
