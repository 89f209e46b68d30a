#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace velmo {

// The accessible name of a text field, also when the field hides what is typed. Qt Quick 6.4
// gives a password field an empty accessible name, whatever Accessible.name says, and hands its
// text to assistive tools as typed; a field that carries FieldAccessibility.name is announced by
// that name, and a hidden text is handed over as it is shown (masked).
//
//   TextField { echoMode: TextInput.Password; FieldAccessibility.name: "Contraseña" }
class FieldAccessibility : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(velmo::FieldAccessibility)
    QML_UNCREATABLE("FieldAccessibility is an attached property of text fields.")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    explicit FieldAccessibility(QObject *field);

    static FieldAccessibility *qmlAttachedProperties(QObject *field);
    // The name given to `field`, or none when it has no FieldAccessibility.
    static std::optional<QString> nameOf(const QObject *field);

    QString name() const { return m_name; }
    void setName(const QString &name);

Q_SIGNALS:
    void nameChanged();

private:
    QString m_name;
};

} // namespace velmo
