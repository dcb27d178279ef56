// The texts of the program editor and the program wizard: the message table of the main window, and the
// next-rule marks of the editor's music track lines.
//
// Thread: any (pure functions).
#pragma once

#include <QString>

namespace veltra::editor {

// The message table `ListBox1` of the main window: line n (0...25) with its exact text; empty for n out of
// range and for the unused line 20.
QString Fhelp(int n);

// The four characters of the next-rule mark of a music track line (Unicode of the Greek code page's
// 0x2E 0xB0 0x20 0x95 and 0x97 0x9B 0x20 0x20).
QString randomMark();     // next rule not 0: dot, degree sign, space, bullet
QString sequentialMark(); // next rule 0: dash, right angle quote, two spaces

} // namespace veltra::editor
