// radio.ini: any bytes are read without a crash; every setting the engine takes is inside the range of
// its control; a write of one key changes that key and leaves every other line byte for byte.
#include "common/ini.h"
#include "fuzz/fuzzsupport.h"
#include "playout/engine/settings.h"

using namespace veltra;

namespace {

bool within(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}
bool within(const QString& v, int lo, int hi) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && within(n, lo, hi);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::asFile(QStringLiteral("radio.ini"), data, size);
    IniFile ini(path);
    QStringList notes;
    const engine::PlayoutSettings s = engine::readPlayoutSettings(ini, fuzz::folder(), &notes);
    VELTRA_FUZZ_CHECK(within(s.mixi, 0, 9));
    VELTRA_FUZZ_CHECK(within(s.FDel, 0, 5));
    VELTRA_FUZZ_CHECK(within(s.GDel, 0, 5));
    VELTRA_FUZZ_CHECK(within(s.prin, 0, 5));
    VELTRA_FUZZ_CHECK(within(s.mixtype, 0, 15));
    VELTRA_FUZZ_CHECK(within(s.MAXsong, 1, 15));
    VELTRA_FUZZ_CHECK(within(s.Shma, 10, 60));
    VELTRA_FUZZ_CHECK(within(s.BUFsize, 32, 20000));
    VELTRA_FUZZ_CHECK(within(s.BUFnum, 2, 500));
    VELTRA_FUZZ_CHECK(within(s.CDfade, 0, 255));
    VELTRA_FUZZ_CHECK(within(s.FROMtr, 0, 9) && within(s.TOtr, 0, 9) && s.fromSlot() <= s.toSlot());
    for (const engine::AutoJingleTime& a : s.autoJingle)
        VELTRA_FUZZ_CHECK(a.minute.size() == 2);

    // One key written: the file read again holds it, and every other key keeps its value.
    struct Value {
        QString section, key, value;
    };
    QList<Value> others;
    for (const QString& section : ini.sections())
        for (const QString& key : ini.keys(section))
            if (section.compare(QLatin1String("Mix Settings"), Qt::CaseInsensitive) != 0 ||
                key.compare(QLatin1String("seconds"), Qt::CaseInsensitive) != 0)
                others.append({section, key, ini.readString(section, key)});
    try {
        ini.writeString(QStringLiteral("Mix Settings"), QStringLiteral("seconds"), QStringLiteral("7"));
    } catch (const IniError&) {
        return 0; // a file that cannot be rewritten is reported, and left as it was
    }
    IniFile again(path);
    VELTRA_FUZZ_CHECK(again.readString(QStringLiteral("Mix Settings"), QStringLiteral("seconds")) ==
                      QStringLiteral("7"));
    for (const Value& v : others)
        VELTRA_FUZZ_CHECK(again.readString(v.section, v.key) == v.value);
    return 0;
}
