#pragma once

#include "app/core/media/smart_download_rule.h"
#include "app/core/sources/models/media_server.h"
#include "app/features/downloads/presentation/controls/download_choice_list_model.h"
#include "app/shared/widgets/media_item_ref.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <optional>

namespace velmo::downloads {

// The button's text in the run's language: "Smart downloads" without a rule, else the rule's
// episode count in its plural form ("Smart downloads: 1 episode", "Smart downloads: 3 episodes").
QString smartDownloadButtonText(std::optional<int> ruleEpisodeCount);

// The smart-download button of a series' page and its dialog: whether the series has a rule on
// the active source (for its user), and the dialog that sets, changes or removes it.
//
// openDialog() fills the dialog's choices from the rule (or 3 episodes, original file) and asks the
// page to show it (dialogRequested); save() hands the answer to the download queue and tells the
// outcome with snack(). Nothing is saved or told once the button has left the screen.
class SmartDownloadButtonModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The page's item, a MediaItemRef.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItemValue NOTIFY itemChanged)
    // The active source is known and the rules are not loading.
    Q_PROPERTY(bool enabled READ enabled NOTIFY stateChanged)
    Q_PROPERTY(bool hasRule READ hasRule NOTIFY stateChanged)
    // The rule's episode count; 0 without a rule.
    Q_PROPERTY(int ruleEpisodeCount READ ruleEpisodeCount NOTIFY stateChanged)
    Q_PROPERTY(QString text READ text NOTIFY stateChanged)
    // The dialog's drop-downs and the rows they start at.
    Q_PROPERTY(velmo::downloads::DownloadChoiceListModel *counts READ counts CONSTANT)
    Q_PROPERTY(velmo::downloads::DownloadChoiceListModel *presets READ presets CONSTANT)
    Q_PROPERTY(int initialCountRow READ initialCountRow NOTIFY dialogRequested)
    Q_PROPERTY(int initialPresetRow READ initialPresetRow NOTIFY dialogRequested)

public:
    explicit SmartDownloadButtonModel(QObject *parent = nullptr);

    MediaItemRef item() const { return m_item; }
    void setItem(const MediaItemRef &item);
    QVariant itemValue() const { return QVariant::fromValue(m_item); }
    void setItemValue(const QVariant &item) { setItem(item.value<MediaItemRef>()); }
    bool enabled() const;
    bool hasRule() const { return m_rule.has_value(); }
    int ruleEpisodeCount() const { return m_rule ? m_rule->episodeCount : 0; }
    QString text() const;
    DownloadChoiceListModel *counts() { return &m_counts; }
    DownloadChoiceListModel *presets() { return &m_presets; }
    int initialCountRow() const { return m_initialCountRow; }
    int initialPresetRow() const { return m_initialPresetRow; }

    Q_INVOKABLE void openDialog();
    // The dialog's yes: the switch and the chosen rows of the two drop-downs.
    Q_INVOKABLE void save(bool enabled, int countRow, int presetRow);

Q_SIGNALS:
    void itemChanged();
    void stateChanged();
    void dialogRequested();
    // What became of a save, for the page's snack bar.
    void snack(const QString &text, bool failure);

protected:
    void start() override;

private:
    void updateRule();
    QCoro::Task<> runSave(media::SmartDownloadRule rule, bool enabled);

    MediaItemRef m_item;
    std::optional<sources::MediaServer> m_source;
    bool m_sourceKnown = false;
    bool m_rulesLoading = true;
    QList<media::SmartDownloadRule> m_rules;
    std::optional<media::SmartDownloadRule> m_rule;
    DownloadChoiceListModel m_counts{this};
    DownloadChoiceListModel m_presets{this};
    int m_initialCountRow = 0;
    int m_initialPresetRow = 0;
};

} // namespace velmo::downloads
