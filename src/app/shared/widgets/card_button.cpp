/*
 * Turns mouse, hover, key and focus events into a button's state and its signals. Mouse and Space
 * share m_down, and m_spaceDown tells which of them holds it: while it is set, mouse moves,
 * releases and lost grabs leave the pressed state alone. State changes go through setDown and
 * setHovered, which signal real changes only.
 */
#include "app/shared/widgets/card_button.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace velmo {

namespace {

bool isMenuKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Menu
        || (event->key() == Qt::Key_F10 && event->modifiers().testFlag(Qt::ShiftModifier));
}

} // namespace

CardButton::CardButton(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(m_hoverEnabled);
    setActiveFocusOnTab(true);
}

void CardButton::setHoverEnabled(bool enabled)
{
    if (enabled == m_hoverEnabled)
        return;
    m_hoverEnabled = enabled;
    setAcceptHoverEvents(enabled);
    // With hover events off no leave event would clear the flag, so it is cleared here.
    if (!enabled)
        setHovered(false);
    Q_EMIT hoverEnabledChanged();
}

void CardButton::setFocusPolicy(Qt::FocusPolicy policy)
{
    if (policy == m_focusPolicy)
        return;
    m_focusPolicy = policy;
    // The whole TabFocus bit must be set: StrongFocus (11) & TabFocus (1) gives 1, ClickFocus (2)
    // & 1 gives 0.
    setActiveFocusOnTab((policy & Qt::TabFocus) == Qt::TabFocus);
    Q_EMIT focusPolicyChanged();
}

void CardButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if ((m_focusPolicy & Qt::ClickFocus) == Qt::ClickFocus)
        forceActiveFocus(Qt::MouseFocusReason);
    setDown(true);
    // Accepting the press makes this item the mouse grabber, so the moves and the release come
    // here too.
    event->accept();
}

void CardButton::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging out lifts the button and dragging back in presses it again, as long as the grab
    // lasts.
    if (!m_spaceDown)
        setDown(contains(event->position()));
    event->accept();
}

void CardButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_spaceDown) {
        event->ignore();
        return;
    }
    // Read before setDown(false) clears m_down. The signal goes out last, so its handlers see the
    // button already up.
    const bool click = m_down && contains(event->position());
    setDown(false);
    event->accept();
    if (click)
        Q_EMIT clicked();
}

void CardButton::mouseUngrabEvent()
{
    // No release follows a lost grab, so the press ends here without a click.
    if (!m_spaceDown)
        setDown(false);
}

void CardButton::hoverEnterEvent(QHoverEvent *event)
{
    setHovered(true);
    event->ignore();
}

void CardButton::hoverLeaveEvent(QHoverEvent *event)
{
    setHovered(false);
    event->ignore();
}

void CardButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Repeats of a held Space are swallowed without a new press, so they do not reach the
        // items around.
        if (!event->isAutoRepeat()) {
            m_spaceDown = true;
            setDown(true);
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    if (isMenuKey(event)) {
        event->accept();
        Q_EMIT actionMenuRequested();
        return;
    }
    event->ignore();
}

void CardButton::keyReleaseEvent(QKeyEvent *event)
{
    // A Space release whose press was not taken here, or was cancelled by a focus loss, clicks
    // nothing.
    if (event->key() != Qt::Key_Space || !m_spaceDown) {
        event->ignore();
        return;
    }
    event->accept();
    // A held key can send repeated releases; only the real one ends the press.
    if (event->isAutoRepeat())
        return;
    m_spaceDown = false;
    setDown(false);
    Q_EMIT clicked();
}

void CardButton::focusInEvent(QFocusEvent *event)
{
    if (event->reason() != m_focusReason) {
        m_focusReason = event->reason();
        Q_EMIT focusReasonChanged();
    }
    QQuickItem::focusInEvent(event);
}

void CardButton::focusOutEvent(QFocusEvent *event)
{
    // A Space held while the focus left clicks nothing.
    if (m_spaceDown) {
        m_spaceDown = false;
        setDown(false);
    }
    QQuickItem::focusOutEvent(event);
}

void CardButton::itemChange(ItemChange change, const ItemChangeData &data)
{
    // Hidden or disabled, it is under no pointer and pressed by nothing.
    if ((change == ItemVisibleHasChanged || change == ItemEnabledHasChanged) && !(isVisible() && isEnabled())) {
        // Clearing this also keeps a later Space release from clicking.
        m_spaceDown = false;
        setDown(false);
        setHovered(false);
    }
    QQuickItem::itemChange(change, data);
}

void CardButton::setDown(bool down)
{
    if (down == m_down)
        return;
    m_down = down;
    Q_EMIT downChanged();
}

void CardButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    Q_EMIT hoveredChanged();
}

} // namespace velmo
