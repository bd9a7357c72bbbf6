// The toolbar's images (18 x 18), drawn by the program, by the image numbers of its buttons:
// 0 connect, 1 disconnect, 2 channel, 3 leave, 4 nickname, 5 user list, 6 channel list,
// 7 options, 8 help. Also the window icon.
#pragma once

#include <QIcon>

namespace zephtal::toolbar_icons {

QIcon Image(int index);
QIcon WindowIcon();

} // namespace zephtal::toolbar_icons
