#pragma once
// The program's icon, drawn (the program ships no image files).

#include <QIcon>

namespace server {

QIcon ProgramIcon();

}  // namespace server
