// The titles of a menu's items as shown, a separator as "-".
#pragma once

#include <string>
#include <vector>

#include <QAction>
#include <QMenu>

#include "Shell/Menus/MenuItem.hpp"

namespace shelltest {

inline std::vector<std::string> titles(const QMenu& menu)
{
    std::vector<std::string> result;
    for (const QAction* item : menu.actions())
        result.push_back(item->isSeparator() ? "-" : shell::MenuItem::title(*item));
    return result;
}

} // namespace shelltest
