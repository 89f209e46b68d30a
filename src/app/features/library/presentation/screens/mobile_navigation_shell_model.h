#pragma once

#include "app/features/library/presentation/screens/navigation_shell_model.h"

namespace velmo::library {

// The narrow shell's bottom bar: home, the libraries (or the first library's files for a source
// that browses directories), search when the source has it, settings. The selection is kept as
// chosen; the tab shown is that index limited to the tabs there are, so settings stays on screen
// when the search tab goes away.
class MobileNavigationShellModel : public velmo::library::NavigationShellModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(int shownIndex READ shownIndex NOTIFY selectionChanged)
    Q_PROPERTY(int tabCount READ tabCount NOTIFY selectionChanged)
    // The libraries tab shows the file explorer of the first library.
    Q_PROPERTY(bool showsFiles READ showsFiles NOTIFY selectionChanged)
    Q_PROPERTY(QString filesRootId READ filesRootId NOTIFY selectionChanged)
    Q_PROPERTY(QString filesTitle READ filesTitle NOTIFY selectionChanged)

public:
    explicit MobileNavigationShellModel(QObject *parent = nullptr);

    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    int shownIndex() const;
    int tabCount() const { return searchEnabled() ? 4 : 3; }
    bool showsFiles() const { return directoryBrowsing() && libraryCount() > 0; }
    QString filesRootId() const;
    QString filesTitle() const;

Q_SIGNALS:
    void selectionChanged();

protected:
    void librariesReplaced(const QList<media::MediaItem> &) override { Q_EMIT selectionChanged(); }
    void capabilitiesReplaced() override { Q_EMIT selectionChanged(); }

private:
    int m_selected = 0;
};

} // namespace velmo::library
