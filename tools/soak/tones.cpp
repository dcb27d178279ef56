// The tone files of the generated station: WAV through libsndfile, MP3 through lame.
#include "soak.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sndfile.h>
#include <vector>

namespace veltra::soak {

bool writeToneWav(const QString& path, double seconds, double freq) {
    SF_INFO info{};
    info.samplerate = kFileRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    // A 150 s tone is 3,307,500 frames at 22,050 Hz.
    const auto frames = sf_count_t(seconds * kFileRate);
    std::vector<short> block(4096);
    std::complex<double> tone = 1, tremolo = 1;
    const std::complex<double> toneStep = std::polar(1.0, 2 * std::numbers::pi * freq / kFileRate);
    const std::complex<double> tremoloStep = std::polar(1.0, 2 * std::numbers::pi * 0.25 / kFileRate);
    for (sf_count_t done = 0; done < frames;) {
        const sf_count_t n = std::min<sf_count_t>(4096, frames - done);
        for (sf_count_t i = 0; i < n; ++i) {
            // The amplitude swings between 0.2 and 0.4 of full scale, one tremolo cycle every 4 s
            // at 0.25 Hz.
            const double a = 0.3 + 0.1 * tremolo.imag();
            block[size_t(i)] = short(std::lround(32767 * a * tone.imag()));
            tone *= toneStep;
            tremolo *= tremoloStep;
        }
        // Rescaling to length 1 after each 4096-frame block keeps rounding from growing or
        // shrinking the phasors over millions of multiplications.
        tone /= std::abs(tone);
        tremolo /= std::abs(tremolo);
        sf_writef_short(f, block.data(), n);
        done += n;
    }
    sf_close(f);
    return true;
}

bool writeToneMp3(const QString& path, double seconds, double freq) {
    const QString wav = path + QStringLiteral(".src.wav");
    if (!writeToneWav(wav, seconds, freq)) return false;
    const int rc = QProcess::execute(QStringLiteral("lame"),
                                     {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("32"),
                                      QStringLiteral("-q"), QStringLiteral("9"),
                                      QStringLiteral("--noreplaygain"), wav, path});
    // The intermediate WAV is removed whether lame succeeded or not.
    QFile::remove(wav);
    // QProcess::execute gives a negative code when lame cannot be started, so a missing lame also
    // fails here.
    return rc == 0 && QFileInfo(path).size() > 0;
}

} // namespace veltra::soak
