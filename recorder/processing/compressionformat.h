// The compression formats of audio processing: what the operator chooses (kept as a wave format record
// in the native settings store), what the command line names ("pcm16", "ima-adpcm", "ulaw", "alaw",
// "flac", "vorbis", "mp3:128" ...) and the libsndfile writer that produces it.
// Thread: any (values and pure functions).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace veltra::rec {

struct CompressionFormat {
    enum Kind { Pcm16, ImaAdpcm, MsAdpcm, Ulaw, Alaw, Flac, Vorbis, Mp3 };
    Kind kind = Mp3;
    int kbps = 128; // MPEG layer III only: the constant bitrate

    bool operator==(const CompressionFormat&) const = default;

    // The command-line name: "pcm16", "ima-adpcm", "ms-adpcm", "ulaw", "alaw", "flac", "vorbis",
    // "mp3:KBPS".
    QString name() const;
    // What the chooser and the text display show ("MPEG Layer III 128 kbit/s").
    QString description() const;
    // The libsndfile major and sub-format of the writer.
    int sndfileFormat() const;
    // The wave format record of the format (18 bytes and its extra bytes), 44100 Hz stereo.
    QByteArray waveFormatRecord() const;

    // A command-line name; nothing for an unknown name or an MPEG bitrate that layer III has not.
    static std::optional<CompressionFormat> fromName(const QString& name);
    // A wave format record; nothing for a format tag no writer here produces.
    static std::optional<CompressionFormat> fromRecord(const QByteArray& record);
    // The formats the chooser offers, in its order.
    static QList<CompressionFormat> choices();
    // The bitrates of MPEG-1 layer III in kbit/s.
    static bool isLayer3Bitrate(int kbps);
};

} // namespace veltra::rec
