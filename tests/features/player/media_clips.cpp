/*
 * Builds throwaway media files in a temporary folder by driving the ffmpeg program. The create
 * method writes subtitle text, has runFfmpeg turn synthetic pictures, tones and that text into
 * clips, then writes two damaged inputs by hand: half of a finished clip and a block of noise.
 * Steps run in sequence and the first failure ends them, so the files are complete only once
 * create has returned true. They live inside m_dir and disappear with the object, which must
 * therefore outlive any player reading them.
 */
#include "media_clips.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

namespace velmo::test {

// Runs ffmpeg once and blocks until it ends. Success needs all three: finished within 60 s, no
// crash, exit code 0. A program that cannot be started also ends here, because waitForFinished
// then returns false.
bool MediaClips::runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    // The -y flag lets ffmpeg overwrite an output without asking; a question would wait for an
    // answer nobody gives.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                             QStringLiteral("-y")}
                     + arguments);
    if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        // Joins what ffmpeg printed with Qt's own error text, since a program that never started
        // has printed nothing.
        m_error =
            QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError()) + ffmpeg.errorString();
        return false;
    }
    return true;
}

bool MediaClips::create()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString subtitles = m_dir.filePath(QStringLiteral("subtitles.srt"));
    {
        // The inner scope closes the file, flushing its text to disk before ffmpeg opens it.
        QFile file(subtitles);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("1\n00:00:00,000 --> 00:00:01,500\nHello subtitle one\n\n"
                   "2\n00:00:01,500 --> 00:00:03,000\nSecond line here\n");
    }
    const auto lavfi = QStringLiteral("lavfi");
    // Inputs count from 0: picture, 440 Hz tone, 660 Hz tone, subtitles. The -map options keep
    // both tones, where ffmpeg would by default pick a single audio stream, and their order
    // numbers the outputs: a:0 is the 440 Hz "eng" track, a:1 the 660 Hz "spa" one.
    const bool made = runFfmpeg({QStringLiteral("-f"),
                                 lavfi,
                                 QStringLiteral("-i"),
                                 QStringLiteral("testsrc=size=160x120:rate=25:duration=3"),
                                 QStringLiteral("-f"),
                                 lavfi,
                                 QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:duration=3"),
                                 QStringLiteral("-f"),
                                 lavfi,
                                 QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=660:duration=3"),
                                 QStringLiteral("-i"),
                                 subtitles,
                                 QStringLiteral("-map"),
                                 QStringLiteral("0:v"),
                                 QStringLiteral("-map"),
                                 QStringLiteral("1:a"),
                                 QStringLiteral("-map"),
                                 QStringLiteral("2:a"),
                                 QStringLiteral("-map"),
                                 QStringLiteral("3:s"),
                                 QStringLiteral("-c:v"),
                                 QStringLiteral("mpeg4"),
                                 QStringLiteral("-q:v"),
                                 QStringLiteral("5"),
                                 QStringLiteral("-c:a"),
                                 QStringLiteral("aac"),
                                 QStringLiteral("-b:a"),
                                 QStringLiteral("32k"),
                                 QStringLiteral("-c:s"),
                                 QStringLiteral("srt"),
                                 QStringLiteral("-metadata:s:a:0"),
                                 QStringLiteral("language=eng"),
                                 QStringLiteral("-metadata:s:a:0"),
                                 QStringLiteral("title=English"),
                                 QStringLiteral("-metadata:s:a:1"),
                                 QStringLiteral("language=spa"),
                                 QStringLiteral("-metadata:s:s:0"),
                                 QStringLiteral("language=spa"),
                                 twoLanguageClip()});
    if (!made)
        return false;

    const QString full = m_dir.filePath(QStringLiteral("full.mkv"));
    // No -map is needed with one video and one audio input. This clip must exist before the
    // truncated one, which is cut from it.
    if (!runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=96x64:rate=10:duration=30"), QStringLiteral("-f"), lavfi,
                    QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=30"), QStringLiteral("-c:v"),
                    QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                    QStringLiteral("32k"), full}))
        return false;
    const QString longCue = m_dir.filePath(QStringLiteral("long_cue.srt"));
    {
        QFile file(longCue);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The two escaped bytes are the UTF-8 form of "í". The escape ends at "n", which is not a
        // hexadecimal digit.
        file.write("1\n00:00:00,000 --> 00:01:00,000\nUna l\xc3\xadnea larga\n");
    }
    if (!runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=96x64:rate=10:duration=60"), QStringLiteral("-i"), longCue,
                    QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:s"), QStringLiteral("srt"),
                    QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=spa"), longCueClip()}))
        return false;

    QFile fullFile(full);
    QFile truncated(truncatedClip());
    if (!fullFile.open(QIODevice::ReadOnly) || !truncated.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("could not cut the clip");
        return false;
    }
    // Keeps the first half, rounded down: 1001 bytes would give 500. The start of the file, with
    // its header, survives.
    truncated.write(fullFile.read(fullFile.size() / 2));

    QFile random(randomBytes());
    if (!random.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("could not write the random file");
        return false;
    }
    QByteArray bytes(200'000, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The loop
    // fills the whole uninitialized array with values from 0 to 255.
    QRandomGenerator generator(42);
    for (auto &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    random.write(bytes);
    return true;
}

} // namespace velmo::test
