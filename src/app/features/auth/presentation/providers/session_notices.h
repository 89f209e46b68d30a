#pragma once

#include "platform/state/container.h"

#include <QSet>
#include <QString>

namespace velmo::auth {

// The session problems (see sources::sessionProblemProvider) already told to the user, so each
// is told once, however often the login screen opens. A session that holds again ends them: the
// same problem coming back later (a renewed sign-in refused again) is told anew.
class SessionNotices : public state::Notifier<QSet<QString>> {
public:
    QSet<QString> build(state::Ref &ref) override;
    // True the first time a notice is given, false afterwards.
    bool markTold(const QString &notice);
};

// Lives for the whole run.
extern const state::NotifierProvider<SessionNotices> sessionNoticesProvider;

} // namespace velmo::auth
