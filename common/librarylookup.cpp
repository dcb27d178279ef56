#include "common/librarylookup.h"

#include <memory>

namespace veltra {

LibraryLookupFactory libraryLookup(const LibraryLocation& location) {
    return [location]() -> LibraryLookup {
        // Shared by the copies of the look-up; they all live on the thread that called the factory.
        auto db = std::make_shared<std::unique_ptr<LibraryDatabase>>();
        return [location, db](qint32 key) -> std::optional<LibraryRow> {
            if (!*db) *db = std::make_unique<LibraryDatabase>(location, LibraryDatabase::Access::ReadOnly);
            try {
                return (*db)->row(key);
            } catch (const LibraryError&) {
                db->reset(); // the next play opens the library afresh
                throw;
            }
        };
    };
}

} // namespace veltra
