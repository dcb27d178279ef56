// The first step of every program's main(): a peer that closes its end of a socket or pipe (a stream
// server stopped under a connected stream, a database server going away, a reader of a pipe that quits)
// must never end the program. By default the system kills a process that writes to such a socket with
// SIGPIPE; the libraries that write to sockets for us (libshout to the stream server, the database
// drivers) do not all ask for the error instead. After this call the write fails with EPIPE, which each of
// them reports as a lost connection, and the program carries on.
//
// Programs started from ours through QProcess get SIGPIPE's default back from Qt before they run.
//
// Thread: the main thread, before any other thread is started.
#pragma once

namespace veltra {

// Ignores SIGPIPE for the whole process. Returns false when the system refused (never expected).
bool ignoreBrokenPipes();

} // namespace veltra
