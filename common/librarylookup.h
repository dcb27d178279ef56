// The play log's look-up of a track in the audio library: one path for playout on the air and for the
// rehearsal. A failure of the library (a file that is no database, a missing table, a lock that outlasts
// the busy timeout, a server gone) is thrown on, so the play is logged as "***ERROR***"; only a key
// without a row means "no such track".
//
// Thread: the factory is called on the thread that will make the look-ups (the play log's thread); the
// look-up it makes opens its own read-only connection there at its first use, and opens it again after
// a failure (a dead server connection is replaced).
#pragma once

#include "common/history.h"
#include "common/library.h"

namespace veltra {

LibraryLookupFactory libraryLookup(const LibraryLocation& location);

} // namespace veltra
