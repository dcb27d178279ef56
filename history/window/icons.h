// The pictures of the viewer's buttons, drawn at start (search, save, print, help, minimise, exit).
// Thread: GUI thread.
#pragma once

#include <QIcon>

namespace veltra::hist {

enum class ButtonPicture { Search, Save, Print, Help, Minimise, Exit };
QIcon buttonIcon(ButtonPicture picture);

} // namespace veltra::hist
