#pragma once

#include <QQmlEngine>
#include <QQuickItem>

namespace velmo {

// A press area that behaves as a button does (pressed, hovered, focused, clicked) and builds
// nothing of its own: a grid makes and drops its cards by the hundred while it scrolls, and a
// full control (style, fonts, palette, deferred content and background) cost more than the rest of
// a card. A left-button press inside and its release inside click; a press taken over (a flick of
// the view) or moved out clicks nothing. Space clicks on its release, Return and Enter at once; the
// Menu key and Shift+F10 ask for the action menu. Other keys go on to the items around it.
class CardButton : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool down READ isDown NOTIFY downChanged)
    Q_PROPERTY(bool hovered READ isHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool hoverEnabled READ hoverEnabled WRITE setHoverEnabled NOTIFY hoverEnabledChanged)
    // StrongFocus: by Tab and by a click; NoFocus: neither.
    Q_PROPERTY(Qt::FocusPolicy focusPolicy READ focusPolicy WRITE setFocusPolicy NOTIFY focusPolicyChanged)
    // How the button last took the keyboard focus (a focus ring is not drawn after a click).
    Q_PROPERTY(Qt::FocusReason focusReason READ focusReason NOTIFY focusReasonChanged)

public:
    explicit CardButton(QQuickItem *parent = nullptr);

    bool isDown() const { return m_down; }
    bool isHovered() const { return m_hovered; }
    bool hoverEnabled() const { return m_hoverEnabled; }
    void setHoverEnabled(bool enabled);
    Qt::FocusPolicy focusPolicy() const { return m_focusPolicy; }
    void setFocusPolicy(Qt::FocusPolicy policy);
    Qt::FocusReason focusReason() const { return m_focusReason; }

Q_SIGNALS:
    void clicked();
    void actionMenuRequested();
    void downChanged();
    void hoveredChanged();
    void hoverEnabledChanged();
    void focusPolicyChanged();
    void focusReasonChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void setDown(bool down);
    void setHovered(bool hovered);

    bool m_down = false;
    // Down by the Space key (its release clicks), not by the mouse.
    bool m_spaceDown = false;
    bool m_hovered = false;
    bool m_hoverEnabled = true;
    Qt::FocusPolicy m_focusPolicy = Qt::StrongFocus;
    Qt::FocusReason m_focusReason = Qt::OtherFocusReason;
};

} // namespace velmo
