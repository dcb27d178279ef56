// Day files: any bytes are read as whole records only, and the music and commercials windows built
// from them never take a record whose zone is outside the day, never overflow their slots, and always
// point at a slot they hold.
#include "common/daycount.h"
#include "common/text.h"
#include "common/schedule.h"
#include "fuzz/fuzzsupport.h"
#include "playout/engine/musicwindow.h"
#include "playout/engine/randomsource.h"
#include "playout/engine/spotwindow.h"

#include <memory>

using namespace veltra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::asFile(QStringLiteral("13S12S2026.mus"), data, size);
    const auto file = readDayFile(path);
    VELTRA_FUZZ_CHECK(file.has_value());
    VELTRA_FUZZ_CHECK(file->records.size() == qsizetype(size / kScheduleRecordSize));
    VELTRA_FUZZ_CHECK(file->tail == qint64(size % kScheduleRecordSize));

    static auto arrays = std::make_unique<DayArrays>();
    arrays->count = 0;
    VELTRA_FUZZ_CHECK(loadDayArrays(path, *arrays));
    VELTRA_FUZZ_CHECK(arrays->count == std::min<qsizetype>(file->records.size(), kMaxDayRecords));

    // The windows, at the time of the first record (or midnight) and at a minute the input names.
    engine::ClockSeededRandom random;
    static auto music = std::make_unique<engine::MusicWindow>();
    static auto spots = std::make_unique<engine::SpotWindow>();
    *music = engine::MusicWindow{};
    *spots = engine::SpotWindow{};
    const qint64 now = file->records.isEmpty() ? 0 : msOfDayCount(file->records.first().zone);
    music->ANAG(file->records, now, random, 0);
    const QString minute = clockText(false, size > 0 ? qint64(data[0]) * 6 * 60000 : 0);
    music->MUSICload(*arrays, minute, random, 0);
    spots->SPOTload(*arrays, minute, size % 2 == 0, size % 3 == 0, size % 5 == 0);
    VELTRA_FUZZ_CHECK(music->count >= 0 && music->count <= engine::kMusicSlots);
    if (music->count > 0) VELTRA_FUZZ_CHECK(music->index >= 0 && music->index < music->count);
    for (int i = 0; i < 50 && music->count > 0; ++i) {
        music->MusicArrayNo(random, i);
        VELTRA_FUZZ_CHECK(music->index >= 0 && music->index < music->count);
    }
    // A record outside the day never reaches a window.
    for (const ScheduleRecord& r : file->records) {
        if (zoneInDay(r.zone)) continue;
        VELTRA_FUZZ_CHECK(engine::zoneText(r.zone).isEmpty());
    }
    return 0;
}
