/*
 * Undo, copy and paste for the program editor's ProgramModel, with the undo bookkeeping that
 * follows changes made elsewhere in playout. The undo state is one UndoCopy (date, kind, the
 * program before and after the change), a copy of "before" in the data folder's undo file, and
 * m_undoButton. KeepUNDO must run before an outside change and afterOutsideChange after it;
 * SpeedButton9Click then restores the copy only while both files still match that record. Copy and
 * paste move whole programs through a named file in the data folder, which copyNameProblem checks
 * first. Every file is read or written while lockFolder's lock is held.
 */
#include "playout/editor/programmodel.h"
#include "playout/editor/programparts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace veltra::editor {

namespace {

// Any kind other than Music reads as "commercials".
QString kindName(DayKind kind) {
    return kind == DayKind::Music ? QStringLiteral("music") : QStringLiteral("commercials");
}

} // namespace

// ---- undo ----

EditorResult ProgramModel::SpeedButton9Click() {
    if (!m_undoButton) return EditorResult::none();
    // When there is no UndoCopy, the message names the program now shown instead.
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
    // Optional so that the Pause begins only after the lock is taken; if lockFolder throws, the
    // Pause is made further down, so the reload below runs under a Pause in every case.
    std::optional<Pause> pause;
    try {
        const ScheduleLock lock = lockFolder();
        pause.emplace(m_host);
        const QString path = dayFilePath();
        const QList<ScheduleRecord> copy = readProgram(dataPath(kUndoName));
        const QList<ScheduleRecord> now = readProgram(path);
        // The undo file must still equal "before" and the day file must still equal "after"; if
        // either was changed since, nothing is written and a warning replaces the result.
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
    // An undo is used at most once: a restore or a stale finding drops it, but a thrown error
    // keeps it, so the user can try again.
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
    // The checks run in order and the first one that fails gives the message; an empty or blank
    // name gets a message of its own, without the prefix.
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
    // The limit counts bytes in the local file name encoding, not characters, so a name of many
    // multi-byte characters can be refused below 250 characters.
    if (QFile::encodeName(name).size() > 250) return why + QStringLiteral("the name is too long.");
    // All later comparisons use the lowered name, so "UNDO" or "X.MUS" is refused like "undo" or
    // "x.mus".
    const QString lower = name.toLower();
    const QString suffix = QFileInfo(lower).suffix();
    static const QStringList working = {QStringLiteral("undo.tmp"),         QStringLiteral("backup.kvr"),
                                        QStringLiteral("schedule.lock"),    QStringLiteral("wizard.kvr"),
                                        QStringLiteral("schedule.removed"), QStringLiteral("undo")};
    if (working.contains(lower))
        return why + QStringLiteral("it is the name of a working file of the program editor.");
    if (suffix == QLatin1String("mus") || suffix == QLatin1String("spt"))
        return why + QStringLiteral("it is the name of a day's program.");
    if (suffix == QLatin1String("tmp") || suffix == QLatin1String("kvr") || suffix == QLatin1String("lock"))
        return why + QStringLiteral(
                         "names ending in \".tmp\", \".kvr\" or \".lock\" belong to the program's working "
                         "files.");
    // The name up to its first dot, with each capital S turned into "/", is tried as a short date:
    // if the installation's short date reads 12/03/24, the name 12S03S24.txt becomes 12/03/24 and
    // is refused.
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
        // The shown day's program is written whole to data/name, replacing what that file held.
        writeDayFile(dataPath(name), readProgram(dayFilePath()));
    } catch (const std::exception& e) {
        return failure(e);
    }
    return EditorResult::none(true);
}

EditorResult ProgramModel::copyBUTClick() {
    if (!m_commands.copyBUT) return EditorResult::none();
    EditorResult r = COPYto(m_copyName);
    // Paste becomes possible only after a copy has succeeded.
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
    // An empty program read from the file adds nothing; the user gets an info message and no
    // change.
    if (source.isEmpty()) return EditorResult::info(Fhelp(7));
    // The lock taken above was released when the try block ended, before the records are appended.
    EditorResult r = appendRecords(source, {});
    select(0);
    return r;
}

EditorResult ProgramModel::pasteBUTClick() {
    if (!m_paste) return EditorResult::none();
    EditorResult r = ADDmanyTRACKS(m_copyName);
    // After a successful paste, the copy command is enabled again.
    if (r.changed) m_commands.copyBUT = true;
    return r;
}

QStringList ProgramModel::TEpilogh() const {
    QStringList names;
    const QDir dir(m_installation.dataFolder());
    // Sorted by name; only files whose name has no dot are listed.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        if (!name.contains(QLatin1Char('.'))) names << name;
    return names;
}

EditorResult ProgramModel::confirmCopyFile(const QString& name) {
    if (const QString problem = copyNameProblem(name); !problem.isEmpty())
        return EditorResult::warning(problem);
    // Only the name is checked and remembered here; no file is read until paste.
    m_copyName = name;
    m_paste = true;
    return EditorResult::none();
}

EditorResult ProgramModel::deleteCopyFile(const QString& name) {
    if (const QString problem = copyNameProblem(name); !problem.isEmpty())
        return EditorResult::warning(problem);
    try {
        const ScheduleLock lock = lockFolder();
        // The removal runs under the folder lock taken on the line above.
        removeScheduleFileLocked(dataPath(name));
    } catch (const std::exception& e) {
        return failure(e);
    }
    return EditorResult::none(true);
}

// ---- changes made by another part of playout ----

void ProgramModel::KeepUNDO() {
    // The old undo is dropped first, so a failed copy below leaves no undo at all rather than one
    // for an earlier change.
    m_undoButton = false;
    m_undo.reset();
    if (!m_undoSetting) return;
    try {
        const ScheduleLock lock = lockFolder();
        const QList<ScheduleRecord> before = readProgram(dayFilePath());
        writeDayFile(dataPath(kUndoName), before);
        // "before" and "after" start out equal, and m_undoButton stays false until
        // afterOutsideChange reads what the change left behind.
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
        // If the change left the program as it was, or it cannot be read, there is nothing to
        // undo.
        if (!m_undoButton) m_undo.reset();
    }
    if (kind != m_kind) m_paste = false; // as the program switch does
    // An invalid date keeps the date now shown, while the kind is always taken from the arguments.
    if (date.isValid()) m_date = date;
    m_kind = kind;
    // Random order applies only to music programs; for commercials it is always false.
    m_random = kind == DayKind::Music && random;
    LOADlista();
}

} // namespace veltra::editor
