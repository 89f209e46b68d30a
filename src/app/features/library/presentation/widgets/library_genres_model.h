#pragma once

#include "app/features/library/presentation/widgets/item_row.h"
#include "platform/state/view_model.h"

#include <QQmlEngine>

namespace velmo::library {

// The genres tab of a library page: the library's genres as tiles with their images.
class LibraryGenresModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString libraryId READ libraryId WRITE setLibraryId NOTIFY libraryIdChanged)
    Q_PROPERTY(velmo::library::ItemRow *genres READ genres CONSTANT)

public:
    explicit LibraryGenresModel(QObject *parent = nullptr);

    QString libraryId() const { return m_libraryId; }
    // Once, before the model starts.
    void setLibraryId(const QString &id);
    ItemRow *genres() { return &m_genres; }

Q_SIGNALS:
    void libraryIdChanged();

protected:
    void start() override;

private:
    QString m_libraryId;
    ItemRow m_genres{this};
};

} // namespace velmo::library
