// The lines of the program editor's list drawn in their columns (the zone, the title, the artist or the
// customer, the kind and the next-rule mark), with each line's whole texts in its hint.
// Thread: the GUI thread.
#pragma once

class QObject;
class QStyledItemDelegate;

namespace veltra::editor {
class ProgramModel;
}

namespace veltra::playout {

// The delegate of `lista` over `model`'s lines, owned by `parent`.
QStyledItemDelegate* makeListaDelegate(const editor::ProgramModel& model, QObject* parent);

} // namespace veltra::playout
