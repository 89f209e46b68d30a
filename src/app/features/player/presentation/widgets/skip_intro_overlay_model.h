#pragma once

#include "platform/state/view_model.h"

#include <QQmlEngine>
#include <QString>

#include <optional>

namespace velmo::player {

// The skip button's text for the kind of segment now playing, as the server names it.
QString skipSegmentLabel(const std::optional<QString> &segmentKind);

// The skip-segment button over the video: shown while the controller offers it, labelled by the
// segment's kind; pressing it skips the segment.
class SkipIntroOverlayModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)

public:
    using state::ViewModel::ViewModel;

    bool shown() const { return m_shown; }
    QString label() const { return m_label; }

    Q_INVOKABLE void skip();

Q_SIGNALS:
    void changed();

protected:
    void start() override;

private:
    bool m_shown = false;
    QString m_label = skipSegmentLabel(std::nullopt);
};

} // namespace velmo::player
