// A batch of atomic whole-file replacements: what a committed batch leaves, what a batch that is never
// committed leaves, and a failure in the middle.
#include "common/recordfile.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace veltra {
namespace {

using test::readAll;
using test::TempFolder;
using test::writeAll;

TEST(AtomicBatch, CommittedUncommittedAndAFailure) {
    TempFolder dir;
    const QString a = dir.file("data/a.mus"), b = dir.file("data/b.spt"), c = dir.file("data/c");
    writeAll(a, "old a");
    writeAll(b, "old b");
    {
        AtomicBatch batch;
        batch.add(a, "new a");
        batch.add(c, "new c");          // a file that did not exist
        EXPECT_EQ(readAll(a), "old a"); // nothing replaced before the commit
        EXPECT_FALSE(QFileInfo::exists(c));
        batch.commit();
        EXPECT_EQ(batch.committed(), 2);
    }
    EXPECT_EQ(readAll(a), "new a");
    EXPECT_EQ(readAll(c), "new c");
    EXPECT_EQ(QDir(dir.file("data")).entryList(QDir::Files).size(), 3); // no temporary file left

    {
        AtomicBatch batch; // never committed
        batch.add(a, "newer a");
        batch.add(b, "newer b");
    }
    EXPECT_EQ(readAll(a), "new a");
    EXPECT_EQ(readAll(b), "old b");
    EXPECT_EQ(QDir(dir.file("data")).entryList(QDir::Files).size(), 3);

    // a file whose temporary file cannot be made: the error names it, the batch goes on without it
    ASSERT_TRUE(QDir().mkpath(b + ".tmp"));
    AtomicBatch batch;
    batch.add(a, "third a");
    try {
        batch.add(b, "third b");
        ADD_FAILURE() << "no error";
    } catch (const RecordFileError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("b.spt")) << e.what();
    }
    batch.commit();
    EXPECT_EQ(readAll(a), "third a");
    EXPECT_EQ(readAll(b), "old b");
}

} // namespace
} // namespace veltra
