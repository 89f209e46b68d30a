/*
 * Gives the player state its text form and its hash. For the text, a small builder joins name and
 * value pairs, and the overloads of textOf choose the form by type, calling each other for lists
 * and optional values. For the hash, each group of fields is mixed into the seed that the group
 * before it returned. Both list the fields by hand, while the defaulted comparison follows the
 * struct by itself, so a new field has to be added in both places.
 */
#include "app/features/player/domain/models/player_state.h"

#include "platform/time/duration_text.h"

#include <QHash>

namespace velmo::player {

namespace {

QString textOf(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString textOf(double value)
{
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

QString textOf(qint64 value)
{
    return QString::number(value);
}

QString textOf(const QString &value)
{
    return value;
}

// "0:01:02.000450"
QString textOf(std::chrono::microseconds value)
{
    return durationText(value, DurationStyle::preciseClock);
}

QString textOf(settings::QualityProfile value)
{
    return settings::textForm(value);
}

// Takes part only for types that have a toString member, such as EngineTrack.
template <class R>
QString textOf(const R &record) requires requires
{
    record.toString();
}
{
    return record.toString();
}

template <class T>
QString textOf(const QList<T> &list)
{
    QStringList parts;
    for (const auto &element : list)
        parts.append(textOf(element));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The inner call finds only overloads declared above it, since argument-dependent lookup does not
// reach into this unnamed namespace. An overload for a further type must therefore stand before
// these templates.
template <class T>
QString textOf(const std::optional<T> &value)
{
    return value ? textOf(*value) : QStringLiteral("null");
}

class Form {
public:
    template <class T>
    Form &field(const char *name, const T &value)
    {
        m_text += (m_text.isEmpty() ? QStringLiteral("PlayerState(") : QStringLiteral(", ")) + QLatin1String(name)
            + QStringLiteral(": ") + textOf(value);
        return *this;
    }
    QString done() const { return m_text + QLatin1Char(')'); }

private:
    // Empty until the first field is added, which is how field knows to write the opening
    // "PlayerState(" instead of a comma.
    QString m_text;
};

// An absent index is hashed as -1 together with a false flag, which tells it from a real -1. An
// absent title hashes like an empty one; that only risks a collision, since equality still
// separates them.
size_t hashOf(const EngineTrack &track)
{
    return qHashMulti(0, track.id, track.title.value_or(QString()), track.language.value_or(QString()), track.type,
                      track.index.value_or(-1), track.index.has_value());
}

// Starts from the length and feeds each result into the next step, so the order of the elements
// counts, as it does in the list's comparison.
template <class T, class H>
size_t hashList(const QList<T> &list, H hashOne)
{
    size_t seed = size_t(list.size());
    for (const auto &element : list)
        seed = qHashMulti(seed, hashOne(element));
    return seed;
}

// An absent value gives a fixed number, and a present one is mixed once more after its own hash.
template <class T, class H>
size_t hashOptional(const std::optional<T> &value, H hashOne)
{
    return value ? qHashMulti(1, hashOne(*value)) : 0x27d4eb2fu;
}

} // namespace

QString PlayerState::toString() const
{
    return Form()
        .field("isPlaying", isPlaying)
        .field("isBuffering", isBuffering)
        .field("position", position)
        .field("duration", duration)
        .field("currentQuality", currentQuality)
        .field("volume", volume)
        .field("audioTracks", audioTracks)
        .field("subtitleTracks", subtitleTracks)
        .field("selectedAudioTrack", selectedAudioTrack)
        .field("selectedSubtitleTrack", selectedSubtitleTrack)
        .field("serverAudioTracks", serverAudioTracks)
        .field("serverSubtitleTracks", serverSubtitleTracks)
        .field("selectedAudioStreamIndex", selectedAudioStreamIndex)
        .field("selectedSubtitleStreamIndex", selectedSubtitleStreamIndex)
        .field("currentItem", currentItem)
        .field("shouldExit", shouldExit)
        .field("statusMessage", statusMessage)
        .field("currentSubtitleText", currentSubtitleText)
        .field("currentTimestamps", currentTimestamps)
        .field("showSkipButton", showSkipButton)
        .field("activeSkippableSegment", activeSkippableSegment)
        .done();
}

size_t qHash(const PlayerState &s, size_t seed)
{
    const auto stream = [](const media::MediaStream &m) { return media::qHash(m, 0); };
    const auto text = [](const QString &t) { return ::qHash(t); };
    // The leading :: is needed: the qHash of this namespace hides Qt's global ones, and a built-in
    // integer brings no argument-dependent lookup to find them.
    const auto integer = [](qint64 v) { return ::qHash(v); };
    seed = qHashMulti(seed, QStringLiteral("PlayerState"), s.isPlaying, s.isBuffering, qint64(s.position.count()),
                      qint64(s.duration.count()), int(s.currentQuality), s.volume);
    seed = qHashMulti(seed, hashList(s.audioTracks, hashOf), hashList(s.subtitleTracks, hashOf),
                      hashOptional(s.selectedAudioTrack, hashOf), hashOptional(s.selectedSubtitleTrack, hashOf),
                      hashList(s.serverAudioTracks, stream), hashList(s.serverSubtitleTracks, stream));
    seed = qHashMulti(seed, hashOptional(s.selectedAudioStreamIndex, integer),
                      hashOptional(s.selectedSubtitleStreamIndex, integer),
                      hashOptional(s.currentItem, [](const media::MediaItem &i) { return media::qHash(i, 0); }),
                      s.shouldExit, hashOptional(s.statusMessage, text), hashOptional(s.currentSubtitleText, text));
    return qHashMulti(
        seed, hashOptional(s.currentTimestamps, [](const media::IntroTimestamps &t) { return media::qHash(t, 0); }),
        s.showSkipButton, hashOptional(s.activeSkippableSegment, text));
}

} // namespace velmo::player
