/*
 * Copies the libraries out of the model it is given and two capabilities out of the media
 * repository's provider. Both paths drop updates that change nothing, store the new state, call
 * the subclass hook and then emit the signal, so what a subclass derives is up to date before
 * listeners read it.
 */
#include "app/features/library/presentation/screens/navigation_shell_model.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/features/library/presentation/widgets/library_navigation.h"

namespace velmo::library {

NavigationShellModel::NavigationShellModel(QObject *parent) : state::ViewModel(parent) {}

void NavigationShellModel::setLibraries(QAbstractItemModel *model)
{
    // A model of another type casts to null and counts as no model, which leaves the list empty.
    auto *list = qobject_cast<MediaItemListModel *>(model);
    if (list == m_model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = list;
    if (m_model)
        connect(m_model, &MediaItemListModel::itemsChanged, this, &NavigationShellModel::readLibraries);
    readLibraries();
}

void NavigationShellModel::readLibraries()
{
    auto next = m_model ? m_model->items() : QList<media::MediaItem>();
    if (next == m_items)
        return;
    // The hook already sees the new list through libraryItems(), so the old one has to be passed
    // along.
    const auto before = std::exchange(m_items, std::move(next));
    librariesReplaced(before);
    Q_EMIT librariesChanged();
}

void NavigationShellModel::start()
{
    watch(catalog::mediaRepositoryProvider,
          [this](const state::AsyncValue<std::shared_ptr<catalog::IMediaRepository>> &value) {
              const auto capabilities = catalog::capabilitiesOf(value);
              if (capabilities.supportsSearch == m_search && capabilities.supportsDirectoryBrowsing == m_directories)
                  return;
              m_search = capabilities.supportsSearch;
              m_directories = capabilities.supportsDirectoryBrowsing;
              capabilitiesReplaced();
              Q_EMIT capabilitiesChanged();
          });
}

void NavigationShellModel::openLibrary(int position)
{
    if (container() && position >= 0 && position < m_items.size())
        openLibraryPage(*container(), m_items.at(position));
}

} // namespace velmo::library
