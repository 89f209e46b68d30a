#pragma once

#include <QString>
#include <QTemporaryDir>

namespace velmo::test {

// Small media files made with ffmpeg at test time.
class MediaClips {
public:
    // Makes every clip; false (with the reason in error()) when ffmpeg is missing or fails.
    bool create();
    QString error() const { return m_error; }

    // 3 s, 160×120 test picture at 25 fps; audio tracks "eng" (titled "English") and "spa"
    // (untitled); one "spa" subtitle track: "Hello subtitle one" for 0–1.5 s, then
    // "Second line here".
    QString twoLanguageClip() const { return m_dir.filePath(QStringLiteral("two_languages.mkv")); }
    // 30 s, 96×64 test picture at 10 fps with one audio track.
    QString longClip() const { return m_dir.filePath(QStringLiteral("full.mkv")); }
    // 60 s, 96×64 test picture at 10 fps, no audio, one "spa" subtitle track whose one cue,
    // "Una línea larga", lasts the whole clip.
    QString longCueClip() const { return m_dir.filePath(QStringLiteral("long_cue.mkv")); }
    // 200 kB of random bytes.
    QString randomBytes() const { return m_dir.filePath(QStringLiteral("random.mkv")); }
    // A 30 s clip cut off after half of its bytes, its header still announcing 30 s.
    QString truncatedClip() const { return m_dir.filePath(QStringLiteral("truncated.mkv")); }

private:
    bool runFfmpeg(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace velmo::test
