/*
 * Maps each compression kind to its command-line name, its displayed text, its libsndfile writer
 * and its wave format record, and maps a name or a record back to a kind. The non-MPEG kinds come
 * from one table, kRows, which is searched by kind, by name or by tag. MPEG layer III has no row:
 * its values are built from the bitrate, and kLayer3 limits which bitrates are allowed. choices()
 * lists the table's order first, then every layer III bitrate.
 */
#include "recorder/processing/compressionformat.h"

#include <QtEndian>
#include <array>
#include <cstdlib>
#include <sndfile.h>

namespace veltra::rec {

namespace {

// Wave format tags.
constexpr quint16 kTagPcm = 0x0001, kTagMsAdpcm = 0x0002, kTagAlaw = 0x0006, kTagUlaw = 0x0007,
                  kTagImaAdpcm = 0x0011, kTagMp3 = 0x0055, kTagVorbis = 0x674F, kTagFlac = 0xF1AC;

// The only bitrates fromName accepts and the ones fromRecord rounds to; they also give the MPEG
// entries of choices, in ascending order.
constexpr std::array<int, 14> kLayer3 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

struct Row {
    CompressionFormat::Kind kind;
    const char* name;
    const char* description;
    quint16 tag;
    quint16 bits;       // bits a sample in the record
    quint16 blockAlign; // for stereo
    quint32 bytesPerSecond;
};

// Row order is the chooser's order. A kind missing here gets an empty name, an empty description
// and an empty record.
constexpr std::array<Row, 7> kRows{{
    {CompressionFormat::Pcm16, "pcm16", "PCM 16 bit", kTagPcm, 16, 4, 176400},
    {CompressionFormat::ImaAdpcm, "ima-adpcm", "IMA ADPCM", kTagImaAdpcm, 4, 2048, 88964},
    {CompressionFormat::MsAdpcm, "ms-adpcm", "Microsoft ADPCM", kTagMsAdpcm, 4, 2048, 89240},
    {CompressionFormat::Ulaw, "ulaw", "CCITT u-Law", kTagUlaw, 8, 2, 88200},
    {CompressionFormat::Alaw, "alaw", "CCITT A-Law", kTagAlaw, 8, 2, 88200},
    {CompressionFormat::Flac, "flac", "FLAC", kTagFlac, 16, 4, 0},
    {CompressionFormat::Vorbis, "vorbis", "Ogg Vorbis", kTagVorbis, 0, 1, 0},
}};

// Linear search; it returns null for Mp3, which has no row.
const Row* rowOf(CompressionFormat::Kind kind) {
    for (const Row& r : kRows)
        if (r.kind == kind) return &r;
    return nullptr;
}

} // namespace

bool CompressionFormat::isLayer3Bitrate(int kbps) {
    for (int b : kLayer3)
        if (b == kbps) return true;
    return false;
}

QString CompressionFormat::name() const {
    if (kind == Mp3) return QStringLiteral("mp3:%1").arg(kbps);
    const Row* row = rowOf(kind);
    return row ? QString::fromLatin1(row->name) : QString();
}

QString CompressionFormat::description() const {
    if (kind == Mp3) return QStringLiteral("MPEG Layer III %1 kbit/s").arg(kbps);
    const Row* row = rowOf(kind);
    return row ? QString::fromLatin1(row->description) : QString();
}

int CompressionFormat::sndfileFormat() const {
    switch (kind) {
    case Pcm16:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case ImaAdpcm:
        return SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
    case MsAdpcm:
        return SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM;
    case Ulaw:
        return SF_FORMAT_WAV | SF_FORMAT_ULAW;
    case Alaw:
        return SF_FORMAT_WAV | SF_FORMAT_ALAW;
    case Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case Vorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case Mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    // Reached only for a kind value outside the enumeration.
    return 0;
}

QByteArray CompressionFormat::waveFormatRecord() const {
    const bool mp3 = kind == Mp3;
    // Zero-filled, so a non-MPEG record's extra-size field at offset 16 stays 0. The fields are
    // the tag at 0, channels at 2, rate at 4, bytes a second at 8, block align at 12 and bits at
    // 14.
    QByteArray r(mp3 ? 30 : 18, '\0');
    auto* p = reinterpret_cast<uchar*>(r.data());
    qToLittleEndian<quint32>(44100, p + 4);
    qToLittleEndian<quint16>(2, p + 2);
    if (mp3) {
        // MPEGLAYER3WAVEFORMAT with its 12 extra bytes.
        qToLittleEndian<quint16>(kTagMp3, p + 0);
        // At 128 kbit/s this is 128 × 1000 / 8 = 16000 bytes a second.
        qToLittleEndian<quint32>(quint32(kbps) * 1000 / 8, p + 8);
        qToLittleEndian<quint16>(1, p + 12);
        qToLittleEndian<quint16>(0, p + 14);
        qToLittleEndian<quint16>(12, p + 16);
        qToLittleEndian<quint16>(1, p + 18);                                  // MPEG
        qToLittleEndian<quint32>(2, p + 20);                                  // padding off
        // Integer division truncates, so 144 × 128 × 1000 / 44100 gives 417 at 128 kbit/s.
        qToLittleEndian<quint16>(quint16(144 * kbps * 1000 / 44100), p + 24); // block size
        qToLittleEndian<quint16>(1, p + 26);                                  // frames a block
        qToLittleEndian<quint16>(1393, p + 28);                               // codec delay
        return r;
    }
    const Row* row = rowOf(kind);
    if (!row) return {};
    qToLittleEndian<quint16>(row->tag, p + 0);
    qToLittleEndian<quint32>(row->bytesPerSecond, p + 8);
    qToLittleEndian<quint16>(row->blockAlign, p + 12);
    qToLittleEndian<quint16>(row->bits, p + 14);
    return r;
}

std::optional<CompressionFormat> CompressionFormat::fromName(const QString& text) {
    // Spaces around the name and letter case are ignored, so " MP3:192 " reads as mp3 at 192.
    const QString name = text.trimmed().toLower();
    if (name.startsWith(QLatin1String("mp3:"))) {
        bool ok = false;
        const int kbps = name.mid(4).toInt(&ok);
        // "mp3:abc" or "mp3:100" fails here and does not fall through to the table lookup.
        if (!ok || !isLayer3Bitrate(kbps)) return std::nullopt;
        return CompressionFormat{Mp3, kbps};
    }
    if (name == QLatin1String("mp3")) return CompressionFormat{Mp3, 128};
    for (const Row& r : kRows)
        if (name == QLatin1String(r.name)) return CompressionFormat{r.kind, 128};
    return std::nullopt;
}

std::optional<CompressionFormat> CompressionFormat::fromRecord(const QByteArray& record) {
    // A record shorter than 16 bytes cannot hold the fields up to bits per sample, so it is
    // refused before any read.
    if (record.size() < 16) return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(record.constData());
    const quint16 tag = qFromLittleEndian<quint16>(p);
    if (tag == kTagMp3) {
        // The nearest layer III bitrate to the record's bytes a second.
        const int wanted = int(qFromLittleEndian<quint32>(p + 8) * 8 / 1000);
        int best = 128;
        for (int b : kLayer3)
            if (std::abs(b - wanted) < std::abs(best - wanted)) best = b;
        return CompressionFormat{Mp3, best};
    }
    for (const Row& r : kRows)
        if (r.tag == tag) return CompressionFormat{r.kind, 128};
    return std::nullopt;
}

QList<CompressionFormat> CompressionFormat::choices() {
    QList<CompressionFormat> all;
    for (const Row& r : kRows)
        all.append(CompressionFormat{r.kind, 128});
    for (int b : kLayer3)
        all.append(CompressionFormat{Mp3, b});
    return all;
}

} // namespace veltra::rec
