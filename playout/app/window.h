// The on-air start of playout: the splash window, the main window with its dialogs on the engine, the
// sound server's output (or the null output, said in the window, when no sound server answers), and the
// message loop until the main window closes.
// Thread: the main thread (the GUI thread).
#pragma once

namespace veltra::playout {

// Runs the window in the current directory's installation; returns the exit status.
int runOnAir(int argc, char** argv);

} // namespace veltra::playout
