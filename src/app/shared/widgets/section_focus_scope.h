#pragma once

#include "platform/l10n/translator.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>

#include <optional>

namespace velmo {

// A keyboard section (its QML face is SectionFocusScope.qml, which adds the accessibility
// container): Tab and Shift+Tab leave the section with one press instead of walking through
// every card in it. Only the first press of a held key is taken; its repeats, every other key and
// every key release go on as if the section were not there, so moving between the cards is left
// to Qt Quick's own focus chain. The innermost section around the focused item acts.
class SectionFocusScope : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SectionFocusScopeBase)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY infoChanged)
    Q_PROPERTY(QString hint READ hint WRITE setHint NOTIFY infoChanged)
    // The number of cards in the section, -1 for none.
    Q_PROPERTY(int itemCount READ itemCount WRITE setItemCount NOTIFY infoChanged)
    // "label, hint", "label" without a hint, "" without a label.
    Q_PROPERTY(QString announcement READ announcement NOTIFY infoChanged)

public:
    explicit SectionFocusScope(QQuickItem *parent = nullptr);
    ~SectionFocusScope() override;

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString hint() const { return m_hint; }
    void setHint(const QString &hint);
    int itemCount() const { return m_itemCount; }
    void setItemCount(int count);
    QString announcement() const;

    // The nearest section that holds `item` (the item itself when it is one), or nullptr.
    static SectionFocusScope *enclosing(const QQuickItem *item);

    // Gives the focus to the next (previous) control of the focus chain outside the section.
    // False when there is none: the focus stays.
    Q_INVOKABLE bool moveFocusOut(bool forward);

Q_SIGNALS:
    void infoChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow(QQuickWindow *window);

    QString m_label;
    QString m_hint;
    int m_itemCount = -1;
    QPointer<QQuickWindow> m_window;
};

// What an item learns from the nearest keyboard section around it (none: empty texts, count -1),
// followed as the item or its ancestors move. With `index` set (from 0), positionText is the
// "position_of_total" text for index + 1 of itemCount, or "" when the section gives no count;
// positionSuffix is the same as the end of a label (". " text "."), "" without one.
//
//   MediaCard { SectionFocusInfo.index: model.index; label: ... + SectionFocusInfo.positionText }
class SectionFocusInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(velmo::SectionFocusInfo)
    QML_UNCREATABLE("SectionFocusInfo is an attached property.")
    Q_PROPERTY(bool inSection READ inSection NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY changed)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionTextChanged)
    Q_PROPERTY(QString positionSuffix READ positionSuffix NOTIFY positionTextChanged)

public:
    explicit SectionFocusInfo(QObject *item);
    static SectionFocusInfo *qmlAttachedProperties(QObject *item);

    bool inSection() const { return m_section != nullptr; }
    QString label() const;
    QString hint() const;
    int itemCount() const;
    int index() const { return m_index; }
    void setIndex(int index);
    QString positionText() const;
    QString positionSuffix() const;

    // "position_of_total" with index + 1 and the count; none without a count. A null translator
    // shows the key.
    static std::optional<QString> semanticPosition(const l10n::Translator *translator, int index,
                                                   std::optional<int> itemCount);

Q_SIGNALS:
    void changed();
    void indexChanged();
    void positionTextChanged();

private:
    void resolve();

    QPointer<SectionFocusScope> m_section;
    QList<QMetaObject::Connection> m_connections;
    int m_index = -1;
};

} // namespace velmo
