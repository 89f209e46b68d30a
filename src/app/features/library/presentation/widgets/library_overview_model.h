#pragma once

#include "app/features/library/presentation/widgets/item_row.h"
#include "platform/state/view_model.h"

#include <QQmlEngine>

namespace velmo::library {

// The cover tab of a library page: what to continue in the library and what was added to it
// lately, with artwork at the rows' own size.
class LibraryOverviewModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString libraryId READ libraryId WRITE setLibraryId NOTIFY libraryIdChanged)
    Q_PROPERTY(velmo::library::ItemRow *resume READ resume CONSTANT)
    Q_PROPERTY(velmo::library::ItemRow *latest READ latest CONSTANT)

public:
    explicit LibraryOverviewModel(QObject *parent = nullptr);

    QString libraryId() const { return m_libraryId; }
    // Once, before the model starts.
    void setLibraryId(const QString &id);
    ItemRow *resume() { return &m_resume; }
    ItemRow *latest() { return &m_latest; }

Q_SIGNALS:
    void libraryIdChanged();

protected:
    void start() override;

private:
    QString m_libraryId;
    ItemRow m_resume{this};
    ItemRow m_latest{this};
};

} // namespace velmo::library
