/*
 * Joins three inputs, the page's item, the active server and the stored rules, into the one rule
 * that applies to the series. Each input has its own change handler, and all of them end in
 * updateRule(), so their order of arrival does not matter. openDialog() prepares rows and starting
 * positions from that rule. save() turns the chosen rows back into a rule, and runSave() passes it
 * on and reports the outcome.
 */
#include "app/features/downloads/presentation/controls/smart_download_button_model.h"

#include "app/core/sources/media_server_providers.h"
#include "app/features/downloads/presentation/controls/download_control_texts.h"
#include "app/features/downloads/presentation/providers/download_environment_providers.h"
#include "app/features/downloads/presentation/providers/download_providers.h"
#include "app/features/downloads/presentation/widgets/download_activity_label.h"
#include "app/shared/widgets/l10n.h"

#include <QPointer>

namespace velmo::downloads {

namespace {

using ServerValue = state::AsyncValue<std::optional<sources::MediaServer>>;
using RulesValue = state::AsyncValue<QList<media::SmartDownloadRule>>;

// The count proposed when the series has no rule; with counts starting at 1 it sits in row 2.
constexpr int kDefaultEpisodeCount = 3;

QString textOf(const QString &key)
{
    return DownloadTexts::translated({key, {}});
}

} // namespace

QString smartDownloadButtonText(std::optional<int> ruleEpisodeCount)
{
    if (!ruleEpisodeCount)
        return textOf(QStringLiteral("smart_downloads"));
    const QString key = QStringLiteral("smart_downloads_enabled");
    const auto translator = L10n::translator();
    // Without a translator the bare key is shown.
    return translator ? translator->plural(key, *ruleEpisodeCount) : key;
}

SmartDownloadButtonModel::SmartDownloadButtonModel(QObject *parent) : state::ViewModel(parent)
{
    // The presets stay as filled here, while openDialog() refills the counts to fit the current
    // rule.
    m_counts.setRows(episodeCountChoices(std::nullopt));
    m_presets.setRows(smartPresetChoices());
}

void SmartDownloadButtonModel::setItem(const MediaItemRef &item)
{
    if (item == m_item)
        return;
    m_item = item;
    Q_EMIT itemChanged();
    updateRule();
}

void SmartDownloadButtonModel::start()
{
    watch(sources::activeServerDetailsProvider, [this](const ServerValue &v) {
        const auto *server = v.isError() ? nullptr : v.value();
        // The pointer is null without a value, and the optional behind it is empty when no server
        // is active; both count as unknown.
        m_sourceKnown = server && server->has_value();
        m_source = m_sourceKnown ? *server : std::nullopt;
        updateRule();
    });
    watch(smartDownloadRulesProvider, [this](const RulesValue &v) {
        m_rulesLoading = v.isLoading();
        const auto *rules = v.isError() ? nullptr : v.value();
        // After an error no rules are kept, so the series shows as having none.
        m_rules = rules ? *rules : QList<media::SmartDownloadRule>();
        updateRule();
    });
}

QString SmartDownloadButtonModel::text() const
{
    return smartDownloadButtonText(m_rule ? std::optional(m_rule->episodeCount) : std::nullopt);
}

bool SmartDownloadButtonModel::enabled() const
{
    return m_sourceKnown && !m_rulesLoading;
}

void SmartDownloadButtonModel::updateRule()
{
    m_rule = m_source && m_item.valid() ? ruleOfSeries(m_rules, *m_source, m_item.id()) : std::nullopt;
    Q_EMIT stateChanged();
}

void SmartDownloadButtonModel::openDialog()
{
    if (!enabled() || !m_item.valid())
        return;
    // The rows must be in place before the lookups below, since a stored count such as 15 gets its
    // row only here: row 10, after 1 to 10. The signal comes last because it also notifies both
    // initial rows.
    m_counts.setRows(episodeCountChoices(m_rule ? std::optional(m_rule->episodeCount) : std::nullopt));
    // indexOfValue() gives -1 for a value without a row; the dialog then starts at the first.
    m_initialCountRow = std::max(0, m_counts.indexOfValue(m_rule ? m_rule->episodeCount : kDefaultEpisodeCount));
    m_initialPresetRow =
        std::max(0, m_presets.indexOfValue(int(m_rule ? m_rule->quality : settings::QualityProfile::direct)));
    Q_EMIT dialogRequested();
}

void SmartDownloadButtonModel::save(bool enabled, int countRow, int presetRow)
{
    if (!container() || !m_item.valid())
        return;
    // Here the user gets an error message, unlike the silent return above. The rows are checked
    // even when the switch is off, because the rule is filled in either way.
    if (!m_source || countRow < 0 || countRow >= m_counts.count() || presetRow < 0 || presetRow >= m_presets.count()) {
        Q_EMIT snack(textOf(QStringLiteral("smart_downloads_error")), true);
        return;
    }
    const auto &series = m_item.item();
    media::SmartDownloadRule rule;
    rule.serverId = m_source->id;
    rule.userId = m_source->userId;
    rule.seriesId = series.id;
    rule.seriesName = series.name.value_or(QString());
    rule.episodeCount = m_counts.rows().at(countRow).value;
    rule.quality = static_cast<settings::QualityProfile>(m_presets.rows().at(presetRow).value);
    runSave(rule, enabled);
}

QCoro::Task<> SmartDownloadButtonModel::runSave(media::SmartDownloadRule rule, bool enabled)
{
    // The model may be destroyed while the save is awaited; the pointer then turns null, and the
    // check below ends the coroutine before it emits on a dead object.
    QPointer<SmartDownloadButtonModel> self(this);
    auto controller = container()->read(downloadsControllerProvider.notifier());
    bool saved = false;
    try {
        auto configuring = controller->configureSmartDownloads(std::move(rule), enabled);
        saved = bool(co_await configuring);
    } catch (...) {
        saved = false;
    }
    if (!self)
        co_return;
    Q_EMIT snack(textOf(saved ? QStringLiteral("smart_downloads_saved") : QStringLiteral("smart_downloads_error")),
                 !saved);
}

} // namespace velmo::downloads
