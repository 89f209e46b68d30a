/*
 * Lets Tab leave a group of items in one press and tells the items inside about that group.
 * SectionFocusScope filters the key events of its window and, when it is the nearest section
 * around the focused item, walks the focus chain to the first item outside. SectionFocusInfo
 * climbs from its own item to the nearest section, relays that section's texts and count, and
 * climbs again when an ancestor on the way gets a new parent.
 */
#include "app/shared/widgets/section_focus_scope.h"

#include "app/shared/widgets/l10n.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace velmo {

SectionFocusScope::SectionFocusScope(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope);
}

SectionFocusScope::~SectionFocusScope()
{
    watchWindow(nullptr);
}

void SectionFocusScope::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT infoChanged();
}

void SectionFocusScope::setHint(const QString &hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    Q_EMIT infoChanged();
}

void SectionFocusScope::setItemCount(int count)
{
    // Folds every negative count into -1, so a change from -1 to -5 emits nothing.
    if (count < 0)
        count = -1;
    if (count == m_itemCount)
        return;
    m_itemCount = count;
    Q_EMIT infoChanged();
}

QString SectionFocusScope::announcement() const
{
    if (m_label.isEmpty())
        return {};
    return m_hint.isEmpty() ? m_label : m_label + QStringLiteral(", ") + m_hint;
}

SectionFocusScope *SectionFocusScope::enclosing(const QQuickItem *item)
{
    for (auto *p = const_cast<QQuickItem *>(item); p; p = p->parentItem()) {
        if (auto *section = qobject_cast<SectionFocusScope *>(p))
            return section;
    }
    return nullptr;
}

bool SectionFocusScope::moveFocusOut(bool forward)
{
    // The walk starts at the focused item, or at the section itself when the window has none.
    auto *start = window() ? window()->activeFocusItem() : nullptr;
    if (!start)
        start = this;
    // The chain wraps around: coming back to where it started means nothing lies outside.
    auto *next = start;
    // The bound ends the walk should the chain loop without ever passing the start again.
    for (int steps = 0; steps < 100000; ++steps) {
        next = next->nextItemInFocusChain(forward);
        if (!next || next == start)
            return false;
        // isAncestorOf() is false for the item itself, so the section needs its own test.
        if (next != this && !isAncestorOf(next)) {
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void SectionFocusScope::itemChange(ItemChange change, const ItemChangeData &value)
{
    // The window is null when the item leaves its scene, which takes the filter off the old
    // window.
    if (change == ItemSceneChange)
        watchWindow(value.window);
    QQuickItem::itemChange(change, value);
}

void SectionFocusScope::watchWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

// The window sees a key before the focused control does, and a control that takes part in the
// focus chain moves the focus on Tab itself: the section has to act first.
bool SectionFocusScope::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Returning false lets the event travel on, so Ctrl+Tab and Alt+Tab keep their usual meaning.
    if (key->isAutoRepeat() || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the Shift modifier; both count as
    // backward.
    const bool backward =
        key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
    if (!backward && key->key() != Qt::Key_Tab)
        return false;
    auto *focus = m_window->activeFocusItem();
    // Nested sections all filter the same window; this test leaves the key to the innermost one.
    if (!focus || !isVisible() || enclosing(focus) != this)
        return false;
    moveFocusOut(!backward);
    // The key is consumed even when moveFocusOut() finds nothing outside; passing it on would step
    // through the cards instead.
    return true;
}

SectionFocusInfo::SectionFocusInfo(QObject *item) : QObject(item)
{
    resolve();
}

SectionFocusInfo *SectionFocusInfo::qmlAttachedProperties(QObject *item)
{
    return new SectionFocusInfo(item);
}

QString SectionFocusInfo::label() const
{
    return m_section ? m_section->label() : QString();
}

QString SectionFocusInfo::hint() const
{
    return m_section ? m_section->hint() : QString();
}

int SectionFocusInfo::itemCount() const
{
    return m_section ? m_section->itemCount() : -1;
}

void SectionFocusInfo::setIndex(int index)
{
    if (index < 0)
        index = -1;
    if (index == m_index)
        return;
    m_index = index;
    Q_EMIT indexChanged();
    // positionText is built from the index, so its bindings must be told as well.
    Q_EMIT positionTextChanged();
}

QString SectionFocusInfo::positionText() const
{
    if (m_index < 0)
        return {};
    const int count = itemCount();
    const auto translator = L10n::translator();
    // Index 2 with a count of 10 passes the arguments "3" and "10"; without a count the result is
    // empty.
    return semanticPosition(translator.get(), m_index, count >= 0 ? std::optional<int>(count) : std::nullopt)
        .value_or(QString());
}

QString SectionFocusInfo::positionSuffix() const
{
    const QString text = positionText();
    return text.isEmpty() ? QString() : QStringLiteral(". ") + text + QLatin1Char('.');
}

std::optional<QString> SectionFocusInfo::semanticPosition(const l10n::Translator *translator, int index,
                                                          std::optional<int> itemCount)
{
    if (!itemCount)
        return std::nullopt;
    const QString key = QStringLiteral("position_of_total");
    const QStringList args{QString::number(index + 1), QString::number(*itemCount)};
    return translator ? translator->tr(key, args) : key;
}

// Follows the item's ancestors: a delegate is made before it is placed in its view.
void SectionFocusInfo::resolve()
{
    // Old connections go first; otherwise each move of an ancestor would add another set and one
    // change would be signalled several times.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    SectionFocusScope *found = nullptr;
    // The climb starts at the item itself, so a section that carries this attached object finds
    // itself.
    for (auto *p = qobject_cast<QQuickItem *>(parent()); p; p = p->parentItem()) {
        if (auto *section = qobject_cast<SectionFocusScope *>(p)) {
            found = section;
            m_connections.append(connect(section, &SectionFocusScope::infoChanged, this, [this] {
                Q_EMIT changed();
                Q_EMIT positionTextChanged();
            }));
            m_connections.append(connect(section, &QObject::destroyed, this, &SectionFocusInfo::resolve));
            break;
        }
        // Watches each item passed below the section, since a new parent for one of them can lead
        // to another section. The section's own parent does not matter to the result.
        m_connections.append(connect(p, &QQuickItem::parentChanged, this, &SectionFocusInfo::resolve));
    }
    if (found == m_section)
        return;
    m_section = found;
    Q_EMIT changed();
    Q_EMIT positionTextChanged();
}

} // namespace velmo
