/*
 * Keeps the chosen tab index as it was given and works out on each read which tab is shown and
 * what the files tab opens.
 */
#include "app/features/library/presentation/screens/mobile_navigation_shell_model.h"

#include <algorithm>

namespace velmo::library {

MobileNavigationShellModel::MobileNavigationShellModel(QObject *parent) : NavigationShellModel(parent) {}

void MobileNavigationShellModel::setSelectedIndex(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    Q_EMIT selectionChanged();
}

int MobileNavigationShellModel::shownIndex() const
{
    // An index of 3 kept from four tabs shows as 2 while there are three.
    return std::clamp(m_selected, 0, tabCount() - 1);
}

QString MobileNavigationShellModel::filesRootId() const
{
    // showsFiles() also requires a library, so constFirst() is not reached on an empty list.
    return showsFiles() ? libraryItems().constFirst().id : QString();
}

QString MobileNavigationShellModel::filesTitle() const
{
    return showsFiles() ? libraryItems().constFirst().name.value_or(QString()) : QString();
}

} // namespace velmo::library
