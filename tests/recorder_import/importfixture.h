// Small audio files for the import tests, made by the test: a PCM WAV written byte by byte, an MP3 made
// once through lame, and ID3v1 trailers built field by field in the code page given.
#pragma once

#include "common/codepage.h"
#include "support/tempdir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QtEndian>
#include <cmath>

namespace veltra::test {

inline void putLe(QByteArray& b, int offset, quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// A mono 16-bit 8000 Hz WAV of `ms` milliseconds of a 440 Hz tone.
inline QByteArray wavBytes(int ms) {
    const int frames = 8 * ms;
    QByteArray b(44 + 2 * frames, '\0');
    b.replace(0, 4, "RIFF");
    putLe(b, 4, quint32(36 + 2 * frames), 4);
    b.replace(8, 8, "WAVEfmt ");
    putLe(b, 16, 16, 4);
    putLe(b, 20, 1, 2);    // PCM
    putLe(b, 22, 1, 2);    // mono
    putLe(b, 24, 8000, 4); // rate
    putLe(b, 28, 16000, 4);
    putLe(b, 32, 2, 2);
    putLe(b, 34, 16, 2);
    b.replace(36, 4, "data");
    putLe(b, 40, quint32(2 * frames), 4);
    for (int i = 0; i < frames; ++i)
        putLe(b, 44 + 2 * i, quint32(qint16(8000 * std::sin(i * 2 * 3.14159265 * 440 / 8000))) & 0xFFFF, 2);
    return b;
}

// An ID3v1 trailer; texts given as bytes (already in their code page), each cut to its field.
inline QByteArray id3v1(const QByteArray& title, const QByteArray& artist, const QByteArray& album = {},
                        const QByteArray& year = {}, const QByteArray& comment = {}) {
    QByteArray b(128, '\0');
    b.replace(0, 3, "TAG");
    auto put = [&](int offset, const QByteArray& text, int size) {
        b.replace(offset, std::min<int>(size, int(text.size())), text.left(size));
    };
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    put(93, year, 4);
    put(97, comment, 30);
    b[127] = char(255);
    return b;
}

inline QByteArray greek(const QString& text) {
    return toCp1253(text);
}

// The bytes of a one-second MP3 made through lame once per test program; empty when lame is missing.
inline const QByteArray& mp3Bytes() {
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("src.wav"));
        const QString mp3 = dir.filePath(QStringLiteral("out.mp3"));
        writeAll(wav, wavBytes(1000));
        QProcess lame;
        lame.start(QStringLiteral("lame"),
                   {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("64"), wav, mp3});
        if (!lame.waitForFinished(30000) || lame.exitCode() != 0) return QByteArray();
        return readAll(mp3);
    }();
    return bytes;
}

} // namespace veltra::test
