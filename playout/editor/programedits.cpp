/*
 * Applies every edit of the shown program through changeShown: take the folder's schedule lock,
 * pause the tick, read the day file, let an Edit callback change a copy of its records, write the
 * result, then reload the list. appendRecords, the deletions, the moves and the clearing only pick
 * a ChangeWay and supply that callback. changeShown always ends with LOADlista, which rebuilds
 * m_lines and resets the selection, so callers acting on the selected line copy its indexes
 * beforehand.
 */
#include "playout/editor/programmodel.h"
#include "playout/editor/programparts.h"

#include <optional>

namespace veltra::editor {

// ---- the one way of a change ----

EditorResult ProgramModel::changeShown(const ChangeWay& way, const Edit& edit) {
    EditorResult result;
    bool stale = false;
    // Optional because the lock comes first: if taking it throws, no pause exists yet, and the one
    // engaged after the catch covers the reload.
    std::optional<Pause> pause;
    try {
        const ScheduleLock lock = lockFolder(); // the tick goes on while another program holds it
        pause.emplace(m_host);                  // and stops for the rewrite and the reload alone
        const QString path = dayFilePath();
        const QList<ScheduleRecord> before = readProgram(path);
        // A file that no longer matches the last loaded records is left untouched; stale outlives
        // the catch and becomes the changed-elsewhere warning after the reload.
        if (way.checkShown && !sameRecords(before, m_records)) {
            stale = true;
        } else {
            QList<ScheduleRecord> after = before;
            if (way.backup) {
                // the backup copy, and the program rebuilt from what was written there
                const QString backupPath = dataPath(kBackupName);
                writeDayFile(backupPath, before);
                // The edit works on the records read back from the backup, so a backup that
                // differs from the day file throws before the edit runs.
                after = readProgram(backupPath);
                if (!sameRecords(after, before))
                    throw RecordFileError(QStringLiteral("%1: the backup copy does not read back as written")
                                              .arg(backupPath)
                                              .toStdString());
            }
            if (edit(after, result)) {
                // The old undo copy is dropped before undo.tmp is written, and the new one is set
                // only after the day file is written, so a failing write leaves undo off rather
                // than pointing at files that do not match.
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
    // Reached also after a failure before the pause; the lock was released when the try block
    // ended, but the reload still runs with the tick paused.
    if (!pause) pause.emplace(m_host);
    LOADlista();
    if (stale) result = EditorResult::warning(changedElsewhereText());
    return result;
}

// ---- adding ----

EditorResult ProgramModel::appendRecords(const QList<ScheduleRecord>& records, const Progress& progress,
                                         bool allOrNothing) {
    // Reported only when the write happened; a declined edit or a failed write gives added 0.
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
                // Without allOrNothing, records are appended up to the limit: with two free places
                // and five records, two are added and message 16 is set. The edit still returns
                // true, so the shortened program is written.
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
            // The list's index is checked against the file read under the lock; when it is out of
            // range, nothing is written.
            if (record < 0 || record >= program.size()) return false;
            program.removeAt(record);
            return true;
        });
    // The same index now shows the following line; past the end of the list, no line is selected.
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
                           // The key is read from the file's record, and its records are removed
                           // from every zone of this program.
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
    // Only a track-line neighbour qualifies, so a move never crosses a total line and stays in the
    // zone block.
    if (other < 0 || other >= m_lines.size() || m_lines[other].total) return EditorResult::none();
    const int a = line->record();
    const int b = m_lines[other].record();
    EditorResult r =
        changeShown(ChangeWay{true, true, true, false}, [&](QList<ScheduleRecord>& program, EditorResult&) {
            if (a < 0 || b < 0 || a >= program.size() || b >= program.size()) return false;
            // The two records need not be adjacent in the file. Swapping them exchanges the file
            // order that the stable zone sort keeps, so the two lines trade places.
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

} // namespace veltra::editor
