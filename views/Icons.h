// The program's own small images, drawn once at first use: the pane buttons and the list icons.
#pragma once

#include <QIcon>

namespace zephtal::icons {

QIcon PinReleased();
QIcon PinPressed();
QIcon Close();
QIcon Refresh();
QIcon Channel();
QIcon User();
QIcon Operator();
QIcon Voice();

} // namespace zephtal::icons
