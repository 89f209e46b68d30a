#pragma once

#include "app/core/catalog/turn_queue.h"
#include "app/core/media/smart_download_rule.h"
#include "platform/result/failure.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace velmo::downloads {

namespace keys {
// A JSON array text of rule objects, in the order the rules were last saved.
inline const QString smartDownloadRules = QStringLiteral("velmo_smart_download_rules_v1");
} // namespace keys

// The smart-download rules, kept as one preference entry. Changes run one after another in call
// order, each on the list the previous one left. Create it with std::make_shared.
class SmartDownloadRepository : public std::enable_shared_from_this<SmartDownloadRepository> {
public:
    static const QString kInvalidRule;  // "Invalid smart download rule"
    static const QString kCouldNotSave; // "Could not save smart download rules"

    explicit SmartDownloadRepository(std::shared_ptr<storage::PreferenceStore> store);

    // The stored rules in order; an empty list when none are stored. An entry that is not a JSON
    // array of objects, or a rule that does not read, fails the whole call with that error.
    Result<QList<media::SmartDownloadRule>> getRules() const;
    // Replaces every rule with the rule's key and appends it at the end. A count outside 1 to 20
    // or the preset ask fails with kInvalidRule before anything is written.
    QCoro::Task<Result<void>> save(media::SmartDownloadRule rule);
    // Drops every rule with that key; the list is written also when nothing matched.
    QCoro::Task<Result<void>> remove(QString key);

private:
    QCoro::Task<Result<void>> write(QList<media::SmartDownloadRule> rules);

    std::shared_ptr<storage::PreferenceStore> m_store;
    catalog::TurnQueue m_turns;
};

} // namespace velmo::downloads
