#pragma once

#include "platform/l10n/translator.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include <memory>

namespace velmo {

// The translations as QML sees them: L10n.tr("key"), L10n.tr("key", [args]),
// L10n.plural("key", n, [args]).
class L10n : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language CONSTANT)

public:
    explicit L10n(QObject *parent = nullptr);

    // The translator of the run; set once at start-up, before the first screen.
    static void setTranslator(std::shared_ptr<const l10n::Translator> translator);
    static std::shared_ptr<const l10n::Translator> translator();

    QString language() const;
    Q_INVOKABLE QString tr(const QString &key, const QStringList &args = {}) const;
    Q_INVOKABLE QString plural(const QString &key, qint64 count, const QStringList &args = {}) const;
};

} // namespace velmo
