// The decoder front: any bytes are recognised by their content or refused with a reason; a file that is
// taken reports a sane format, seeks inside itself and never reads past the length it reported.
#include "audio/decoder.h"
#include "fuzz/fuzzsupport.h"

#include <vector>

using namespace veltra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A name that says nothing of the content: recognition is by content only.
    const QString path = fuzz::asFile(QStringLiteral("track.wav"), data, size);
    std::string why;
    const std::unique_ptr<audio::Decoder> d = audio::openDecoder(path.toStdString(), &why);
    const audio::FileInfo probed = audio::probeFile(path.toStdString());
    if (!d) {
        VELTRA_FUZZ_CHECK(!why.empty());
        VELTRA_FUZZ_CHECK(!probed.usable());
        return 0;
    }
    const audio::FileInfo& info = d->info();
    VELTRA_FUZZ_CHECK(info.usable());
    VELTRA_FUZZ_CHECK(info.sampleRate >= 1000 && info.sampleRate <= 384000);
    VELTRA_FUZZ_CHECK(info.channels >= 1 && info.channels <= 32);
    VELTRA_FUZZ_CHECK(probed.frames == info.frames);
    // Read a little from the start, from the middle and past the end.
    std::vector<float> buffer(size_t(4096) * size_t(info.channels));
    int64_t total = 0;
    for (int k = 0; k < 8; ++k) {
        const int64_t n = d->read(buffer.data(), 4096);
        VELTRA_FUZZ_CHECK(n >= 0 && n <= 4096);
        total += n;
        if (n == 0) break;
    }
    VELTRA_FUZZ_CHECK(total <= info.frames);
    if (d->seek(info.frames / 2)) {
        const int64_t n = d->read(buffer.data(), 4096);
        VELTRA_FUZZ_CHECK(n >= 0 && n <= std::max<int64_t>(0, info.frames - info.frames / 2));
    }
    if (d->seek(info.frames + 100)) VELTRA_FUZZ_CHECK(d->read(buffer.data(), 4096) == 0);
    return 0;
}
