#include "io/sqlite_record_library.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/record_sightings.h"
#include "io/folders.h"
#include "io/sqlite_reason.h"

namespace quillmere {
namespace {

constexpr const char* kLockSuffix = ".lock";
// The files SQLite keeps beside a database: the write-ahead log, its index and
// a rollback journal (only while a file is not yet in WAL mode).
constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};
// Tables a clearing renamed aside are called this, then the clearing's number.
constexpr std::string_view kClearedPrefix = "cleared_";

// A record's key (RecordKeyOf, 128 bits) is merged into the key table chunk
// by chunk; the chunk is the key's top bits.
constexpr int kChunkBits = 4;
constexpr int kChunks = 1 << kChunkBits;
// Keys merged in one statement.
constexpr int kMergeRows = 64;
// Rows per INSERT statement: 1, 2, 4, ..., 64 (2^(kInsertSizes - 1)).
constexpr int kInsertSizes = 7;
// Rows of a search block (ids 128 b + 1 to 128 b + 128) and the bytes of its
// bitmap of trigrams; four bitmaps fit a page of 4 KB.
constexpr std::int64_t kBlockRows = 128;
constexpr std::size_t kGramBytes = 1000;
constexpr std::uint32_t kGramBits = kGramBytes * 8;
// Rows a search reads in the order shown before it turns to the blocks.
constexpr std::int64_t kSearchWindow = 4096;
constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();
// How often a step that SQLite answers busy without waiting is tried again, in
// milliseconds.
constexpr int kBusyRetryMs = 5;

// The records table of a library, or of a clearing, with its indexes and its
// key table ("keys_<table>": each record's key and id). Index names end with
// a number of their own, since a clearing renames the table aside with its
// indexes and makes the table again beside it.
std::string RecordsTableSql(std::int64_t suffix) {
    const std::string n = std::to_string(suffix);
    return "CREATE TABLE records(id INTEGER PRIMARY KEY,"
           " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, seen INTEGER NOT NULL,"
           " origin INTEGER NOT NULL, text TEXT NOT NULL);"
           "CREATE INDEX records_first_" +
           n + " ON records(first_seen);CREATE INDEX records_last_" + n +
           " ON records(last_seen);CREATE INDEX records_seen_" + n +
           " ON records(seen);CREATE INDEX records_origin_" + n +
           " ON records(origin);"
           "CREATE TABLE keys_records(hash INTEGER NOT NULL, high INTEGER NOT NULL,"
           " id INTEGER NOT NULL, PRIMARY KEY(hash, high)) WITHOUT ROWID;";
}

// The merge marks of a records table: every chunk merged up to `upto`.
std::string MarksSql(const std::string& table, std::int64_t upto) {
    std::string sql = "INSERT INTO merged(tbl, chunk, upto) VALUES";
    for (int c = 0; c < kChunks; ++c) {
        sql += std::string(c ? "," : "") + "('" + table + "', " + std::to_string(c) + ", " +
               std::to_string(upto) + ")";
    }
    return sql + ";";
}

// Format 2. meta holds the last undo number given out ("undo"), the highest
// record id given out ("ids": ids are never given twice, whatever was deleted
// or cleared), the number of rows ("rows"; "rows_cleared_<n>" for a
// clearing's table), the number of search blocks summarised ("summarized";
// "summarized_cleared_<n>" as it was when the clearing was made),
// the number of deletions ("deletions") and a number that changes whenever
// keys reach the key table otherwise than by a merge ("generation").
std::string SchemaSql() {
    return "CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
           "INSERT INTO meta(key, value) VALUES('ids', 0), ('rows', 0), ('generation', 0),"
           " ('summarized', 0), ('deletions', 0);"
           "CREATE TABLE origins(id INTEGER PRIMARY KEY, keyword TEXT NOT NULL,"
           " address TEXT NOT NULL);"
           "CREATE UNIQUE INDEX origins_keyword ON origins(keyword, address);"
           "CREATE UNIQUE INDEX origins_address ON origins(address, keyword);" +
           RecordsTableSql(0) +
           "CREATE TABLE merged(tbl TEXT NOT NULL, chunk INTEGER NOT NULL,"
           " upto INTEGER NOT NULL, PRIMARY KEY(tbl, chunk)) WITHOUT ROWID;" +
           MarksSql("records", 0) +
           "CREATE TABLE grams(block INTEGER PRIMARY KEY, bits BLOB NOT NULL);"
           "PRAGMA user_version = " +
           std::to_string(SqliteRecordLibrary::kFormat) + ";";
}

// The time now as "YYYYMMDDTHHMMSSZ".
std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Checks what SQLite itself does not: unless a write-ahead log holds the
// pages of a checkpoint cut short, a database is a whole number of pages
// (SQLite reads a partial last page as if zeros followed, which could change
// a record unnoticed). Returns why the file is damaged, or no failure. (Nothing
// here opens the file: closing a descriptor of it would drop the locks that
// SQLite's connections in this process hold on it.)
IoError CutShort(const std::string& path, std::int64_t page_size) {
    struct stat st {};
    struct stat wal {};
    if (page_size <= 0 || ::stat(path.c_str(), &st) != 0) return {};
    const bool has_log = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 32;
    if (has_log || st.st_size % page_size == 0) return {};
    return IoError::Because(IoReason::kCutShort, {}, {st.st_size, page_size});
}

struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

void BindText(sqlite3_stmt* s, int index, std::string_view text) {
    sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// A column's bytes exactly as stored, valid until the statement moves on.
std::string_view ColumnView(sqlite3_stmt* s, int column) {
    const void* data = sqlite3_column_blob(s, column);
    const int size = sqlite3_column_bytes(s, column);
    if (data == nullptr || size <= 0) return {};
    return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string ColumnBytes(sqlite3_stmt* s, int column) {
    return std::string(ColumnView(s, column));
}

// Runs a statement that returns no rows; SQLITE_OK or the failure's code.
int Exec(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Runs a statement whose first row's first column is a number (0 when it
// gives no row); SQLITE_OK or the failure's code.
int ExecNumber(sqlite3_stmt* s, std::int64_t* value) {
    int rc = sqlite3_step(s);
    *value = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_reset(s);
    return rc;
}

bool IsDamage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Failures that pass: another instance held the library too long, a change of
// the tables under a statement, or an interrupt.
bool IsPassing(int rc) {
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_SCHEMA ||
           rc == SQLITE_INTERRUPT;
}

// Another connection holds a lock this one needs.
bool IsBusy(int rc) {
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// A key's halves as stored: the low half with its top bit turned over, so that
// the table's signed order is the keys' unsigned order (and a chunk's keys lie
// together), and the high half.
std::int64_t StoredLow(const RecordKey& key) {
    return static_cast<std::int64_t>(key.low ^ (std::uint64_t{1} << 63));
}
std::int64_t StoredHigh(const RecordKey& key) {
    return static_cast<std::int64_t>(key.high);
}
RecordKey KeyFromStored(std::int64_t low, std::int64_t high) {
    return RecordKey{static_cast<std::uint64_t>(low) ^ (std::uint64_t{1} << 63),
                     static_cast<std::uint64_t>(high)};
}
int ChunkOf(const RecordKey& key) {
    return static_cast<int>(key.low >> (64 - kChunkBits));
}

struct KeyHash {
    std::size_t operator()(const RecordKey& key) const { return static_cast<std::size_t>(key.low); }
};

// Record keys and the ids of their rows, in one flat table (linear probing;
// id 0 marks a free slot): 24 bytes a slot, at most three in four taken.
class KeyTable {
public:
    std::size_t size() const { return used_; }

    // Empties the table, keeping its room.
    void Clear() {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        used_ = 0;
    }

    void Release() {
        std::vector<Slot>().swap(slots_);
        used_ = 0;
    }

    // Gives `key` the id `id` (> 0), replacing the one it had.
    void Put(const RecordKey& key, std::int64_t id) {
        if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
        Slot& slot = slots_[Place(key)];
        if (slot.id == 0) ++used_;
        slot = Slot{key.low, key.high, id};
    }

    // The id of `key`, 0 when it has none.
    std::int64_t Find(const RecordKey& key) const {
        if (slots_.empty()) return 0;
        return slots_[Place(key)].id;
    }

    template <typename Each>
    void ForEach(const Each& each) const {
        for (const Slot& slot : slots_) {
            if (slot.id != 0) each(RecordKey{slot.low, slot.high}, slot.id);
        }
    }

    // Keeps only the keys whose ids are above `id`.
    void KeepAbove(std::int64_t id) {
        std::vector<Slot> old;
        old.swap(slots_);
        used_ = 0;
        for (const Slot& slot : old) {
            if (slot.id > id) Put(RecordKey{slot.low, slot.high}, slot.id);
        }
    }

private:
    struct Slot {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::int64_t id = 0;
    };

    // The slot that holds `key`, or the free one where it goes.
    std::size_t Place(const RecordKey& key) const {
        const std::size_t mask = slots_.size() - 1;
        // The low half's top bits are the chunk; its other bits are as good.
        std::size_t i = static_cast<std::size_t>(key.low) & mask;
        while (slots_[i].id != 0 && (slots_[i].low != key.low || slots_[i].high != key.high)) {
            i = (i + 1) & mask;
        }
        return i;
    }

    void Grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        used_ = 0;
        for (const Slot& slot : old) {
            if (slot.id != 0) Put(RecordKey{slot.low, slot.high}, slot.id);
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// A Bloom filter of record keys, in blocks of 512 bits (a cache line) with 7
// bits a key: about 10 bits a key, and 1 to 2 keys in 100 that it does not
// hold pass it. It is made for a number of keys; when more come, a layer for
// four times as many as it holds is added rather than the filter made again
// from every key (which holds up a write for seconds at 10 million keys). A
// key passes when any layer lets it through, so each layer adds its 1 to 2
// in 100 and a memory access to every check: past kMaxLayers the filter is
// made again, which a session that does not grow its library 75 times over
// never meets.
class KeyFilter {
public:
    static constexpr std::size_t kMaxLayers = 3;

    bool built() const { return !layers_.empty(); }
    // More keys than its last layer was made for: it lets too many through.
    bool full() const { return built() && layers_.back().added > layers_.back().capacity; }
    std::size_t layers() const { return layers_.size(); }

    // Empties it, with one layer for `capacity` keys.
    void Reset(std::size_t capacity) {
        layers_.clear();
        AddLayer(capacity);
    }

    // Adds a layer for four times the keys it holds.
    void Grow() {
        std::size_t held = 0;
        for (const Layer& layer : layers_) held += layer.added;
        AddLayer(4 * held);
    }

    void Drop() { std::vector<Layer>().swap(layers_); }

    void Add(const RecordKey& key) {
        Layer& layer = layers_.back();
        std::uint64_t* block = layer.Block(key);
        std::uint64_t bits = key.high;
        for (int i = 0; i < 7; ++i, bits >>= 9) {
            block[(bits & 511) >> 6] |= std::uint64_t{1} << (bits & 63);
        }
        ++layer.added;
    }

    bool MayHold(const RecordKey& key) const {
        for (const Layer& layer : layers_) {
            if (layer.MayHold(key)) return true;
        }
        return false;
    }

private:
    struct Layer {
        std::vector<std::uint64_t> words;
        std::size_t capacity = 0;
        std::size_t added = 0;

        std::uint64_t* Block(const RecordKey& key) {
            const std::size_t blocks = words.size() / 8;
            return &words[(static_cast<std::size_t>(key.low) & (blocks - 1)) * 8];
        }

        bool MayHold(const RecordKey& key) const {
            const std::uint64_t* block = const_cast<Layer*>(this)->Block(key);
            std::uint64_t bits = key.high;
            for (int i = 0; i < 7; ++i, bits >>= 9) {
                if ((block[(bits & 511) >> 6] & (std::uint64_t{1} << (bits & 63))) == 0) {
                    return false;
                }
            }
            return true;
        }
    };

    void AddLayer(std::size_t capacity) {
        std::size_t blocks = 1;
        while (blocks * 512 < capacity * 10) blocks *= 2;
        Layer layer;
        layer.words.assign(blocks * 8, 0);
        layer.capacity = capacity;
        layers_.push_back(std::move(layer));
    }

    std::vector<Layer> layers_;
};

unsigned char LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The bit of a search block's bitmap that stands for three bytes (ASCII
// letters in lower case).
std::uint32_t GramBit(unsigned char a, unsigned char b, unsigned char c) {
    const std::uint64_t x =
        (std::uint64_t{a} | std::uint64_t{b} << 8 | std::uint64_t{c} << 16) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>((x >> 32) % kGramBits);
}

// Sets the bits of `text`'s trigrams in a block's bitmap.
void AddGrams(std::string_view text, unsigned char* bits) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        const std::uint32_t bit =
            GramBit(LowerAscii(text[i]), LowerAscii(text[i + 1]), LowerAscii(text[i + 2]));
        bits[bit >> 3] |= static_cast<unsigned char>(1u << (bit & 7));
    }
}

// What a search looks for: a text contained in a record, ASCII letters in
// either case; a text with a NUL byte is compared byte for byte (as it
// always was: it cannot be a LIKE pattern).
class Needle {
public:
    explicit Needle(std::string_view text)
        : text_(text), exact_(text.find('\0') != std::string_view::npos) {
        std::string lower(text);
        for (char& c : lower) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
        if (!exact_) text_ = lower;
        for (std::size_t i = 0; i + 2 < lower.size(); ++i) {
            bits_.push_back(GramBit(lower[i], lower[i + 1], lower[i + 2]));
        }
        std::sort(bits_.begin(), bits_.end());
        bits_.erase(std::unique(bits_.begin(), bits_.end()), bits_.end());
    }

    bool Matches(std::string_view text) const {
        if (exact_) return text.find(text_) != std::string_view::npos;
        if (text_.size() > text.size()) return false;
        const auto first = static_cast<unsigned char>(text_[0]);
        for (std::size_t i = 0; i + text_.size() <= text.size(); ++i) {
            if (LowerAscii(static_cast<unsigned char>(text[i])) != first) continue;
            std::size_t k = 1;
            while (k < text_.size() && LowerAscii(static_cast<unsigned char>(text[i + k])) ==
                                           static_cast<unsigned char>(text_[k])) {
                ++k;
            }
            if (k == text_.size()) return true;
        }
        return false;
    }

    // Whether the trigrams rule out some blocks (the text has three bytes).
    bool filters() const { return !bits_.empty(); }

    // Whether a block with this bitmap may hold a matching record.
    bool MayMatch(std::string_view bitmap) const {
        if (bitmap.size() != kGramBytes) return true;
        for (const std::uint32_t bit : bits_) {
            if ((static_cast<unsigned char>(bitmap[bit >> 3]) & (1u << (bit & 7))) == 0) {
                return false;
            }
        }
        return true;
    }

private:
    std::string text_;
    bool exact_;
    std::vector<std::uint32_t> bits_;
};

// A record's row as stored, for moving between tables.
struct StoredRecord {
    std::int64_t id = 0;
    RecordKey key;
    std::int64_t first_seen = 0;
    std::int64_t last_seen = 0;
    std::int64_t seen = 0;
    std::int64_t origin = 0;
    std::string text;
};

// A row to add: its times, count, origin and text; `id` once added.
struct NewRow {
    std::int64_t first_seen = 0;
    std::int64_t last_seen = 0;
    std::int64_t seen = 0;
    std::int64_t origin = 0;
    std::string_view text;
    RecordKey key;
    std::int64_t id = 0;
};

}  // namespace

std::string DefaultLibraryPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/quillmere/library.sqlite";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share/quillmere/library.sqlite";
    }
    return {};
}

class SqliteRecordLibrary::Impl {
public:
    Impl(std::string path, Options options) : path_(std::move(path)), options_(options) {
        const std::size_t slash = path_.find_last_of('/');
        if (slash != std::string::npos) folder_ = path_.substr(0, slash == 0 ? 1 : slash);
    }

    ~Impl() {
        for (const LibraryUndo undo : std::set<LibraryUndo>(clearings_)) Release(undo, nullptr);
        CloseDatabase(!Named());
        if (lock_fd_ >= 0) ::close(lock_fd_);
    }

    bool Open(LibraryOpening* opening, IoError* err) {
        LibraryOpening local;
        if (opening == nullptr) opening = &local;
        *opening = LibraryOpening{};
        if (failed_) return Report(error_, err);
        if (db_ != nullptr) return true;
        return OpenFile(opening, err);
    }

    bool RecordPages(std::span<const PageSightings> pages, std::vector<std::vector<bool>>* known,
                     IoError* err) {
        std::vector<std::vector<bool>> local;
        if (known == nullptr) known = &local;
        known->assign(pages.size(), {});
        std::size_t total = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            (*known)[p].assign(pages[p].texts.size(), false);
            total += pages[p].texts.size();
        }
        if (total == 0) return Ready(err);
        // Each page's distinct texts in the order found (so that new rows take
        // ids in that order), with their keys and the times each occurs.
        struct Distinct {
            std::size_t first;  // its first place on the page
            RecordKey key;
            std::int64_t times = 0;
            std::int64_t id = 0;
            bool held = false;
        };
        std::vector<std::vector<Distinct>> distinct(pages.size());
        std::vector<std::vector<std::uint32_t>> place(pages.size());  // index into distinct
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const std::vector<std::string>& texts = pages[p].texts;
            std::unordered_map<RecordKey, std::uint32_t, KeyHash> index;
            index.reserve(texts.size());
            place[p].resize(texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const RecordKey key = RecordKeyOf(texts[i]);
                const auto [it, added] =
                    index.emplace(key, static_cast<std::uint32_t>(distinct[p].size()));
                if (added) distinct[p].push_back({i, key});
                place[p][i] = it->second;
                ++distinct[p][it->second].times;
            }
        }
        std::vector<NewRow> fresh;
        return Write(
            [&]() -> int {
                if (int rc = Sync(true); rc != SQLITE_OK) return rc;
                for (std::size_t p = 0; p < pages.size(); ++p) {
                    const PageSightings& page = pages[p];
                    std::int64_t origin = 0;
                    const auto page_origin = [&]() {
                        return origin != 0 ? SQLITE_OK
                                           : OriginOf(page.keyword, page.address, &origin);
                    };
                    fresh.clear();
                    for (Distinct& entry : distinct[p]) {
                        const std::string& text = page.texts[entry.first];
                        if (int rc = FindRow(entry.key, text, true, &entry.id); rc != SQLITE_OK) {
                            return rc;
                        }
                        entry.held = false;
                        if (entry.id != 0) {
                            std::int64_t first_seen = 0;
                            if (int rc = Bump(entry.id, entry.times, page.time, &first_seen,
                                              &entry.held);
                                rc != SQLITE_OK) {
                                return rc;
                            }
                            if (entry.held && page.time < first_seen) {
                                if (int rc = page_origin(); rc != SQLITE_OK) return rc;
                                if (int rc = TakeFirst(entry.id, page.time, origin);
                                    rc != SQLITE_OK) {
                                    return rc;
                                }
                            }
                        }
                        if (!entry.held) {
                            fresh.push_back(
                                NewRow{page.time, page.time, entry.times, 0, text, entry.key});
                        }
                    }
                    if (!fresh.empty()) {
                        if (int rc = page_origin(); rc != SQLITE_OK) return rc;
                        for (NewRow& row : fresh) row.origin = origin;
                        if (int rc = InsertRows(fresh); rc != SQLITE_OK) return rc;
                    }
                    for (std::size_t i = 0; i < page.texts.size(); ++i) {
                        (*known)[p][i] = distinct[p][place[p][i]].held;
                    }
                }
                return FinishWrite();
            },
            err);
    }

    bool Lookup(const std::vector<std::string>& texts, std::vector<bool>* known, IoError* err) {
        known->assign(texts.size(), false);
        if (texts.empty()) return Ready(err);
        return Read(
            [&]() -> int {
                if (int rc = Exec(begin_read_.get()); rc != SQLITE_OK) return rc;
                if (int rc = Sync(false); rc != SQLITE_OK) return rc;
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    std::int64_t id = 0;
                    if (int rc = FindRow(RecordKeyOf(texts[i]), texts[i], true, &id);
                        rc != SQLITE_OK) {
                        return rc;
                    }
                    (*known)[i] = id != 0;
                }
                return Exec(commit_.get());
            },
            err);
    }

    bool Import(const std::vector<ImportedRecord>& records, std::int64_t* added, IoError* err) {
        std::int64_t local = 0;
        if (added == nullptr) added = &local;
        *added = 0;
        if (records.empty()) return Ready(err);
        for (std::size_t from = 0; from < records.size(); from += kImportBatch) {
            const std::size_t to = std::min(records.size(), from + kImportBatch);
            std::int64_t batch_added = 0;
            const bool ok = Write(
                [&]() -> int {
                    batch_added = 0;
                    if (int rc = Sync(true); rc != SQLITE_OK) return rc;
                    std::map<std::pair<std::string_view, std::string_view>, std::int64_t> origins;
                    const auto origin_of = [&](const ImportedRecord& r, std::int64_t* origin) {
                        const auto key = std::make_pair(std::string_view(r.keyword),
                                                        std::string_view(r.address));
                        if (auto it = origins.find(key); it != origins.end()) {
                            *origin = it->second;
                            return SQLITE_OK;
                        }
                        const int rc = OriginOf(r.keyword, r.address, origin);
                        if (rc == SQLITE_OK) origins[key] = *origin;
                        return rc;
                    };
                    for (std::size_t i = from; i < to; ++i) {
                        const ImportedRecord& r = records[i];
                        NewRow row{r.time, r.time, 1, 0, r.text, RecordKeyOf(r.text)};
                        std::int64_t id = 0;
                        std::int64_t first_seen = 0;
                        if (int rc = FindRow(row.key, r.text, true, &id); rc != SQLITE_OK) {
                            return rc;
                        }
                        if (id != 0) {
                            if (int rc = FirstSeen(id, &first_seen); rc != SQLITE_OK) return rc;
                            if (r.time >= first_seen) continue;
                        }
                        if (int rc = origin_of(r, &row.origin); rc != SQLITE_OK) return rc;
                        if (id != 0) {
                            if (int rc = TakeFirst(id, r.time, row.origin); rc != SQLITE_OK) {
                                return rc;
                            }
                            continue;
                        }
                        if (int rc = InsertRows(std::span<NewRow>(&row, 1)); rc != SQLITE_OK) {
                            return rc;
                        }
                        ++batch_added;
                    }
                    return FinishWrite();
                },
                err);
            if (!ok) return false;
            *added += batch_added;
        }
        return true;
    }

    bool Count(const LibraryQuery& query, std::int64_t* count, IoError* err) {
        *count = 0;
        return Read(
            [&]() -> int {
                if (query.contains.empty()) {
                    if (int rc = ReadState(); rc != SQLITE_OK) return rc;
                    *count = state_.rows;
                    return SQLITE_OK;
                }
                const Needle needle(query.contains);
                if (int rc = Exec(begin_read_.get()); rc != SQLITE_OK) return rc;
                if (int rc = ReadState(); rc != SQLITE_OK) return rc;
                std::int64_t found = 0;
                if (int rc = ScanMatches(needle,
                                         [&](std::int64_t) {
                                             ++found;
                                             return SQLITE_OK;
                                         });
                    rc != SQLITE_OK) {
                    return rc;
                }
                *count = found;
                return Exec(commit_.get());
            },
            err);
    }

    bool Rows(const LibraryQuery& query, const PageStart& start, std::int64_t limit,
              const std::function<bool(LibraryRow&&)>& each, IoError* err) {
        bool given = false;
        return Read(
            [&]() -> int {
                if (query.contains.empty()) {
                    Statement s = Prepare(RowsSql(query, start.after != nullptr, false).c_str());
                    if (!s) return sqlite3_errcode(db_);
                    BindRows(s.get(), query, start, limit);
                    return GiveRows(s.get(), each, &given);
                }
                if (int rc = Exec(begin_read_.get()); rc != SQLITE_OK) return rc;
                if (int rc = Search(query, start, limit, each, &given); rc != SQLITE_OK) {
                    return rc;
                }
                return Exec(commit_.get());
            },
            err, &given);
    }

    bool Delete(const std::vector<std::int64_t>& ids, LibraryUndo* undo, IoError* err) {
        std::vector<LibraryRow> taken;
        std::int64_t token = 0;
        const bool ok = Write(
            [&]() -> int {
                taken.clear();
                if (int rc = ReadState(); rc != SQLITE_OK) return rc;
                if (int rc = NextUndo(&token); rc != SQLITE_OK) return rc;
                Statement select = Prepare(
                    "SELECT r.id, r.text, o.keyword, o.address, r.first_seen, r.last_seen,"
                    " r.seen, r.origin FROM records r JOIN origins o ON o.id = r.origin"
                    " WHERE r.id = ?1");
                Statement remove = Prepare("DELETE FROM records WHERE id = ?1");
                if (!select || !remove) return sqlite3_errcode(db_);
                std::set<std::int64_t> origins;
                for (const std::int64_t id : std::set<std::int64_t>(ids.begin(), ids.end())) {
                    sqlite3_bind_int64(select.get(), 1, id);
                    const int rc = sqlite3_step(select.get());
                    if (rc == SQLITE_ROW) {
                        LibraryRow row;
                        row.id = id;
                        row.text = ColumnBytes(select.get(), 1);
                        row.keyword = ColumnBytes(select.get(), 2);
                        row.address = ColumnBytes(select.get(), 3);
                        row.first_seen = sqlite3_column_int64(select.get(), 4);
                        row.last_seen = sqlite3_column_int64(select.get(), 5);
                        row.seen = sqlite3_column_int64(select.get(), 6);
                        origins.insert(sqlite3_column_int64(select.get(), 7));
                        taken.push_back(std::move(row));
                    }
                    sqlite3_reset(select.get());
                    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
                    if (rc != SQLITE_ROW) continue;
                    sqlite3_bind_int64(remove.get(), 1, id);
                    if (int removed = Exec(remove.get()); removed != SQLITE_OK) return removed;
                    if (int removed =
                            RemoveKey(key_remove_.get(), RecordKeyOf(taken.back().text), id);
                        removed != SQLITE_OK) {
                        return removed;
                    }
                    --state_.rows;
                }
                if (!taken.empty()) ++state_.deletions;
                if (int rc = CollectOrigins(&origins); rc != SQLITE_OK) return rc;
                return WriteState();
            },
            err);
        if (!ok) return false;
        deletions_[token] = std::move(taken);
        if (undo != nullptr) *undo = token;
        return true;
    }

    bool Clear(LibraryUndo* undo, IoError* err) {
        std::int64_t token = 0;
        bool locked = false;
        const bool ok = Write(
            [&]() -> int {
                if (locked) UnlockUndo(token);
                locked = false;
                if (int rc = ReadState(); rc != SQLITE_OK) return rc;
                if (int rc = NextUndo(&token); rc != SQLITE_OK) return rc;
                // Locked before the table is seen under its new name, so no
                // other instance ever takes it for one left by a killed one.
                if (!LockUndo(token)) return SQLITE_IOERR;
                locked = true;
                const std::string cleared = ClearedTable(token);
                // Ids go on from the old table's ("ids"), so that rows captured
                // after the clearing keep theirs when it is undone.
                const std::string sql = "ALTER TABLE records RENAME TO " + cleared +
                                        ";ALTER TABLE keys_records RENAME TO keys_" + cleared +
                                        ";UPDATE merged SET tbl = '" + cleared +
                                        "' WHERE tbl = 'records';" + RecordsTableSql(token) +
                                        MarksSql("records", state_.seq);
                if (int rc = ExecSql(sql); rc != SQLITE_OK) return rc;
                if (int rc = SetMeta("rows_" + cleared, state_.rows); rc != SQLITE_OK) return rc;
                if (int rc = SetMeta("summarized_" + cleared, state_.summarized); rc != SQLITE_OK) {
                    return rc;
                }
                state_.rows = 0;
                ++state_.generation;
                return WriteState();
            },
            err);
        if (!ok) {
            if (locked) UnlockUndo(token);
            return false;
        }
        clearings_.insert(token);
        if (undo != nullptr) *undo = token;
        return true;
    }

    bool Undo(LibraryUndo undo, IoError* err) {
        if (auto it = deletions_.find(undo); it != deletions_.end()) {
            const std::vector<LibraryRow>& rows = it->second;
            const bool ok = Write(
                [&]() -> int {
                    if (int rc = Sync(false); rc != SQLITE_OK) return rc;
                    Merger merger;
                    if (int rc = merger.Prepare(*this, "records", true); rc != SQLITE_OK) return rc;
                    for (const LibraryRow& row : rows) {
                        StoredRecord r{row.id,         RecordKeyOf(row.text),
                                       row.first_seen, row.last_seen,
                                       row.seen,       0,
                                       row.text};
                        if (int rc = OriginOf(row.keyword, row.address, &r.origin);
                            rc != SQLITE_OK) {
                            return rc;
                        }
                        if (int rc = merger.Merge(r); rc != SQLITE_OK) return rc;
                    }
                    state_.rows += merger.added();
                    // Keys went into the key table directly: each instance
                    // reads its unmerged keys and its filter afresh.
                    ++state_.generation;
                    return WriteState();
                },
                err);
            if (!ok) return false;
            deletions_.erase(undo);
            return true;
        }
        if (clearings_.count(undo) == 0) return Report(Because(IoReason::kNothingToUndo), err);
        bool gone = false;
        const bool ok = Write(
            [&]() -> int {
                const std::string cleared = ClearedTable(undo);
                bool exists = false;
                if (int rc = TableExists(cleared, &exists); rc != SQLITE_OK) return rc;
                // (Gone with a damaged library kept aside.)
                gone = !exists;
                if (gone) return SQLITE_NOTFOUND;
                if (int rc = ReadState(); rc != SQLITE_OK) return rc;
                std::int64_t cleared_rows = 0;
                std::int64_t cleared_summarized = 0;
                if (int rc = GetMeta("rows_" + cleared, &cleared_rows); rc != SQLITE_OK) return rc;
                if (int rc = GetMeta("summarized_" + cleared, &cleared_summarized);
                    rc != SQLITE_OK) {
                    return rc;
                }
                Merger merger;
                if (int rc = merger.Prepare(*this, cleared, false); rc != SQLITE_OK) return rc;
                Statement since = Prepare(
                    "SELECT id, first_seen, last_seen, seen, origin, text FROM records ORDER BY "
                    "id");
                if (!since) return sqlite3_errcode(db_);
                int rc;
                while ((rc = sqlite3_step(since.get())) == SQLITE_ROW) {
                    StoredRecord r;
                    r.id = sqlite3_column_int64(since.get(), 0);
                    r.first_seen = sqlite3_column_int64(since.get(), 1);
                    r.last_seen = sqlite3_column_int64(since.get(), 2);
                    r.seen = sqlite3_column_int64(since.get(), 3);
                    r.origin = sqlite3_column_int64(since.get(), 4);
                    r.text = ColumnBytes(since.get(), 5);
                    r.key = RecordKeyOf(r.text);
                    if (int merged = merger.Merge(r); merged != SQLITE_OK) return merged;
                }
                if (rc != SQLITE_DONE) return rc;
                since.reset();
                const std::int64_t added = merger.added();
                merger = Merger();
                // The table keeps the marks it had when it was cleared.
                rc = ExecSql(
                    "DROP TABLE records;DROP TABLE keys_records;"
                    "DELETE FROM merged WHERE tbl = 'records';"
                    "ALTER TABLE " +
                    cleared + " RENAME TO records;ALTER TABLE keys_" + cleared +
                    " RENAME TO keys_records;UPDATE merged SET tbl = 'records'"
                    " WHERE tbl = '" +
                    cleared + "';");
                if (rc != SQLITE_OK) return rc;
                // Blocks that had their bitmaps after the clearing had only
                // the new table's rows: the block where the old table ended
                // lacks its old rows.
                for (std::int64_t block = std::max<std::int64_t>(0, cleared_summarized);
                     block < state_.summarized; ++block) {
                    if (rc = SummarizeBlock(block); rc != SQLITE_OK) return rc;
                }
                for (const char* key : {"rows_", "summarized_"}) {
                    if (rc = RemoveMeta(key + cleared); rc != SQLITE_OK) return rc;
                }
                state_.rows = cleared_rows + added;
                ++state_.generation;
                return WriteState();
            },
            err);
        if (!ok && !gone) return false;
        clearings_.erase(undo);
        UnlockUndo(undo);
        return ok;
    }

    bool Release(LibraryUndo undo, IoError* err) {
        if (deletions_.erase(undo) != 0) return true;
        if (clearings_.count(undo) == 0) return Report(Because(IoReason::kNothingToUndo), err);
        const bool ok = Write([&]() -> int { return DropClearing(undo); }, err);
        // Its table is gone or will be dropped by the next instance to open
        // the library once the lock is free.
        clearings_.erase(undo);
        UnlockUndo(undo);
        return ok;
    }

    void Interrupt() { interrupt_ = true; }

    std::vector<std::string> TakeDamagedFiles() { return std::exchange(damaged_, {}); }

    bool failed() const { return failed_; }
    const IoError& error() const { return error_; }
    const std::string& name() const { return path_; }

private:
    // What the library's small tables say, as read at the start of a
    // transaction (and changed by it, until WriteState).
    struct State {
        std::int64_t rows = 0;
        std::int64_t generation = 0;
        std::int64_t summarized = 0;  // search blocks 0 .. summarized - 1 have bitmaps
        std::int64_t seq = 0;         // the highest id ever given ("ids")
        std::int64_t deletions = 0;
        std::array<std::int64_t, kChunks> merged{};  // each chunk's keys are in the key
                                                     // table for ids up to this
    };

    // What this object keeps of the records table between calls: the keys of
    // the rows not yet merged into the key table, by chunk (read from the
    // rows when first needed, then kept up with), and a filter of every key
    // the table may hold, made when a write first needs it.
    struct Memory {
        bool built = false;
        std::int64_t generation = 0;
        std::int64_t deletions = 0;
        // Chunks (bits) whose unmerged keys may name rows deleted since.
        std::uint32_t stale = 0;
        std::int64_t read_up_to = 0;  // rows up to this id have been read
        std::array<std::int64_t, kChunks> merged{};
        std::array<KeyTable, kChunks> unmerged;
        KeyFilter filter;
    };

    // Joins rows with a records table (the current one, or one a clearing
    // renamed aside). A text the table does not hold goes in with its id
    // (unless the table gave that id away meanwhile). A text it holds
    // becomes one row: the earlier first sighting with its origin, the later
    // last time, the counts added; the row that is being put back keeps its
    // id and wins a tie, whether it is the incoming one (`incoming_put_back`)
    // or the table's. Keys go into the table's key table at once.
    class Merger {
    public:
        int Prepare(Impl& impl, const std::string& table, bool incoming_put_back) {
            impl_ = &impl;
            current_ = table == "records";
            incoming_put_back_ = incoming_put_back;
            const std::string keys = "keys_" + table;
            row_ = impl.Prepare(("SELECT first_seen, last_seen, seen, origin, text FROM " + table +
                                 " WHERE id = ?1")
                                    .c_str());
            key_find_ =
                impl.Prepare(("SELECT id FROM " + keys + " WHERE hash = ?1 AND high = ?2").c_str());
            update_ = impl.Prepare(("UPDATE " + table +
                                    " SET first_seen = ?2, last_seen = ?3, seen = ?4, origin = ?5"
                                    " WHERE id = ?1")
                                       .c_str());
            remove_ = impl.Prepare(("DELETE FROM " + table + " WHERE id = ?1").c_str());
            key_remove_ = impl.Prepare(
                ("DELETE FROM " + keys + " WHERE hash = ?1 AND high = ?2 AND id = ?3").c_str());
            taken_ = impl.Prepare(("SELECT 1 FROM " + table + " WHERE id = ?1").c_str());
            insert_ = impl.Prepare(("INSERT INTO " + table +
                                    "(id, first_seen, last_seen, seen, origin, text)"
                                    " VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
                                       .c_str());
            key_insert_ = impl.Prepare(
                ("INSERT OR REPLACE INTO " + keys + "(hash, high, id) VALUES(?1, ?2, ?3)").c_str());
            for (const Statement* s : {&row_, &key_find_, &update_, &remove_, &key_remove_, &taken_,
                                       &insert_, &key_insert_}) {
                if (!*s) return sqlite3_errcode(impl.db_);
            }
            return current_ ? SQLITE_OK : ReadUnmerged(table);
        }

        int Merge(const StoredRecord& incoming) {
            StoredRecord held;
            bool found = false;
            if (int rc = Find(incoming, &held, &found); rc != SQLITE_OK) return rc;
            if (!found) return Insert(incoming);
            const StoredRecord& put_back = incoming_put_back_ ? incoming : held;
            const StoredRecord& other = incoming_put_back_ ? held : incoming;
            StoredRecord joined = put_back;
            joined.seen = held.seen + incoming.seen;
            joined.last_seen = std::max(held.last_seen, incoming.last_seen);
            if (other.first_seen < put_back.first_seen) {
                joined.first_seen = other.first_seen;
                joined.origin = other.origin;
            }
            if (!incoming_put_back_) {
                sqlite3_bind_int64(update_.get(), 1, joined.id);
                sqlite3_bind_int64(update_.get(), 2, joined.first_seen);
                sqlite3_bind_int64(update_.get(), 3, joined.last_seen);
                sqlite3_bind_int64(update_.get(), 4, joined.seen);
                sqlite3_bind_int64(update_.get(), 5, joined.origin);
                return Exec(update_.get());
            }
            if (int rc = Remove(held); rc != SQLITE_OK) return rc;
            return Insert(joined);
        }

        // How many rows the table gained.
        std::int64_t added() const { return added_; }

    private:
        // The keys of the table's rows that are not in its key table yet.
        int ReadUnmerged(const std::string& table) {
            std::array<std::int64_t, kChunks> marks{};
            Statement s = impl_->Prepare("SELECT chunk, upto FROM merged WHERE tbl = ?1");
            if (!s) return sqlite3_errcode(impl_->db_);
            BindText(s.get(), 1, table);
            int rc;
            while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
                const std::int64_t chunk = sqlite3_column_int64(s.get(), 0);
                if (chunk >= 0 && chunk < kChunks) marks[chunk] = sqlite3_column_int64(s.get(), 1);
            }
            if (rc != SQLITE_DONE) return rc;
            Statement rows = impl_->Prepare(
                ("SELECT id, text FROM " + table + " WHERE id > ?1 ORDER BY id").c_str());
            if (!rows) return sqlite3_errcode(impl_->db_);
            sqlite3_bind_int64(rows.get(), 1, *std::min_element(marks.begin(), marks.end()));
            while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
                const std::int64_t id = sqlite3_column_int64(rows.get(), 0);
                const RecordKey key = RecordKeyOf(ColumnView(rows.get(), 1));
                if (id > marks[ChunkOf(key)]) unmerged_.Put(key, id);
            }
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        }

        int Find(const StoredRecord& incoming, StoredRecord* held, bool* found) {
            std::int64_t id = 0;
            if (current_) {
                if (int rc = impl_->FindRow(incoming.key, incoming.text, false, &id);
                    rc != SQLITE_OK) {
                    return rc;
                }
            } else {
                if (const std::int64_t candidate = unmerged_.Find(incoming.key); candidate != 0) {
                    sqlite3_bind_int64(row_.get(), 1, candidate);
                    const int rc = sqlite3_step(row_.get());
                    if (rc == SQLITE_ROW && ColumnView(row_.get(), 4) == incoming.text) {
                        id = candidate;
                    }
                    sqlite3_reset(row_.get());
                    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
                }
                if (id == 0) {
                    sqlite3_bind_int64(key_find_.get(), 1, StoredLow(incoming.key));
                    sqlite3_bind_int64(key_find_.get(), 2, StoredHigh(incoming.key));
                    if (int rc = ExecNumber(key_find_.get(), &id); rc != SQLITE_OK) return rc;
                }
            }
            *found = false;
            if (id == 0) return SQLITE_OK;
            sqlite3_bind_int64(row_.get(), 1, id);
            int rc = sqlite3_step(row_.get());
            if (rc == SQLITE_ROW) {
                *found = true;
                *held = incoming;
                held->id = id;
                held->first_seen = sqlite3_column_int64(row_.get(), 0);
                held->last_seen = sqlite3_column_int64(row_.get(), 1);
                held->seen = sqlite3_column_int64(row_.get(), 2);
                held->origin = sqlite3_column_int64(row_.get(), 3);
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                rc = SQLITE_OK;
            }
            sqlite3_reset(row_.get());
            return rc;
        }

        int Insert(const StoredRecord& r) {
            std::int64_t taken = 0;
            sqlite3_bind_int64(taken_.get(), 1, r.id);
            if (int rc = ExecNumber(taken_.get(), &taken); rc != SQLITE_OK) return rc;
            const std::int64_t id = taken != 0 ? ++impl_->state_.seq : r.id;
            sqlite3_bind_int64(insert_.get(), 1, id);
            sqlite3_bind_int64(insert_.get(), 2, r.first_seen);
            sqlite3_bind_int64(insert_.get(), 3, r.last_seen);
            sqlite3_bind_int64(insert_.get(), 4, r.seen);
            sqlite3_bind_int64(insert_.get(), 5, r.origin);
            BindText(insert_.get(), 6, r.text);
            if (int rc = Exec(insert_.get()); rc != SQLITE_OK) return rc;
            sqlite3_bind_int64(key_insert_.get(), 1, StoredLow(r.key));
            sqlite3_bind_int64(key_insert_.get(), 2, StoredHigh(r.key));
            sqlite3_bind_int64(key_insert_.get(), 3, id);
            if (int rc = Exec(key_insert_.get()); rc != SQLITE_OK) return rc;
            ++added_;
            return impl_->AddToBlock(id, r.text);
        }

        int Remove(const StoredRecord& r) {
            sqlite3_bind_int64(remove_.get(), 1, r.id);
            if (int rc = Exec(remove_.get()); rc != SQLITE_OK) return rc;
            --added_;
            return RemoveKey(key_remove_.get(), r.key, r.id);
        }

        Impl* impl_ = nullptr;
        bool current_ = false;
        bool incoming_put_back_ = false;
        std::int64_t added_ = 0;
        KeyTable unmerged_;
        Statement row_, key_find_, update_, remove_, key_remove_, taken_, insert_, key_insert_;
    };

    static int RemoveKey(sqlite3_stmt* s, const RecordKey& key, std::int64_t id) {
        sqlite3_bind_int64(s, 1, StoredLow(key));
        sqlite3_bind_int64(s, 2, StoredHigh(key));
        sqlite3_bind_int64(s, 3, id);
        return Exec(s);
    }

    // Reads the state into state_ (and written_, what WriteState compares).
    int ReadState() {
        State state;
        int rc;
        sqlite3_stmt* s = state_read_.get();
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const std::int64_t value = sqlite3_column_int64(s, 2);
            switch (sqlite3_column_int(s, 0)) {
                case 0: {
                    const std::string_view key = ColumnView(s, 1);
                    if (key == "ids") state.seq = std::max<std::int64_t>(0, value);
                    if (key == "rows") state.rows = value;
                    if (key == "generation") state.generation = value;
                    if (key == "summarized") state.summarized = std::max<std::int64_t>(0, value);
                    if (key == "deletions") state.deletions = value;
                    break;
                }
                default: {
                    const std::int64_t chunk = sqlite3_column_int64(s, 1);
                    if (chunk >= 0 && chunk < kChunks) state.merged[chunk] = value;
                }
            }
        }
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return rc;
        state_ = state;
        written_ = state;
        return SQLITE_OK;
    }

    // Writes what changed of the state since it was read.
    int WriteState() {
        const std::pair<const char*, std::int64_t State::*> fields[] = {
            {"ids", &State::seq},
            {"rows", &State::rows},
            {"generation", &State::generation},
            {"summarized", &State::summarized},
            {"deletions", &State::deletions}};
        for (const auto& [key, field] : fields) {
            if (state_.*field == written_.*field) continue;
            if (int rc = SetMeta(key, state_.*field); rc != SQLITE_OK) return rc;
        }
        written_ = state_;
        return SQLITE_OK;
    }

    int SetMeta(const std::string& key, std::int64_t value) {
        BindText(meta_set_.get(), 1, key);
        sqlite3_bind_int64(meta_set_.get(), 2, value);
        return Exec(meta_set_.get());
    }

    int GetMeta(const std::string& key, std::int64_t* value) {
        BindText(meta_get_.get(), 1, key);
        return ExecNumber(meta_get_.get(), value);
    }

    int RemoveMeta(const std::string& key) {
        BindText(meta_remove_.get(), 1, key);
        return Exec(meta_remove_.get());
    }

    void DropMemory() {
        memory_.built = false;
        memory_.read_up_to = 0;
        memory_.stale = 0;
        for (KeyTable& table : memory_.unmerged) table.Release();
        memory_.filter.Drop();
    }

    // Brings what this object keeps up to date with the table, in a
    // transaction: reads the state, the keys of rows added since (by any
    // instance), or everything again when another instance changed the key
    // table otherwise than by a merge; with `filter`, makes the filter.
    int Sync(bool filter) {
        if (int rc = ReadState(); rc != SQLITE_OK) return rc;
        if (memory_.built && memory_.generation != state_.generation) DropMemory();
        int rc = SQLITE_OK;
        if (!memory_.built) {
            memory_.generation = state_.generation;
            memory_.deletions = state_.deletions;
            memory_.merged = state_.merged;
            rc = ReadRows(*std::min_element(state_.merged.begin(), state_.merged.end()));
            memory_.built = rc == SQLITE_OK;
        } else {
            for (int c = 0; c < kChunks; ++c) {
                // Another instance merged this chunk.
                if (state_.merged[c] > memory_.merged[c]) {
                    memory_.unmerged[c].KeepAbove(state_.merged[c]);
                }
                memory_.merged[c] = state_.merged[c];
            }
            if (state_.seq > memory_.read_up_to) rc = ReadRows(memory_.read_up_to);
            if (state_.deletions != memory_.deletions) {
                memory_.deletions = state_.deletions;
                memory_.stale = (std::uint32_t{1} << kChunks) - 1;
            }
        }
        if (rc != SQLITE_OK) {
            DropMemory();
            return rc;
        }
        if (!filter || !memory_.filter.full()) {
            return filter && !memory_.filter.built() ? MakeFilter() : SQLITE_OK;
        }
        if (memory_.filter.layers() >= KeyFilter::kMaxLayers) return MakeFilter();
        memory_.filter.Grow();
        return SQLITE_OK;
    }

    // Reads the keys of the rows after `from`.
    int ReadRows(std::int64_t from) {
        sqlite3_stmt* s = rows_after_.get();
        sqlite3_bind_int64(s, 1, from);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(s, 0);
            const RecordKey key = RecordKeyOf(ColumnView(s, 1));
            const int chunk = ChunkOf(key);
            if (id > memory_.merged[chunk]) memory_.unmerged[chunk].Put(key, id);
            if (memory_.filter.built()) memory_.filter.Add(key);
        }
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return rc;
        memory_.read_up_to = std::max(from, state_.seq);
        return SQLITE_OK;
    }

    // Makes the filter of every key in the key table and every unmerged one,
    // with room for as many again.
    int MakeFilter() {
        std::size_t unmerged = 0;
        for (const KeyTable& table : memory_.unmerged) unmerged += table.size();
        const std::size_t held = static_cast<std::size_t>(std::max<std::int64_t>(0, state_.rows));
        const std::size_t least = options_.filter_keys > 0
                                      ? static_cast<std::size_t>(options_.filter_keys)
                                      : std::size_t{1} << 16;
        memory_.filter.Reset(std::max(least, 2 * (held + unmerged)));
        Statement s = Prepare("SELECT hash, high FROM keys_records");
        if (!s) {
            memory_.filter.Drop();
            return sqlite3_errcode(db_);
        }
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            memory_.filter.Add(
                KeyFromStored(sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1)));
        }
        if (rc != SQLITE_DONE) {
            memory_.filter.Drop();
            return rc;
        }
        for (const KeyTable& table : memory_.unmerged) {
            table.ForEach([&](const RecordKey& key, std::int64_t) { memory_.filter.Add(key); });
        }
        return SQLITE_OK;
    }

    // The id of the row that holds `text` (whose key is `key`), 0 when none.
    // After a deletion, a row found among the unmerged keys is read, since
    // it may be gone; the key table is exact. `filter`: the filter, when
    // there is one, may answer no.
    int FindRow(const RecordKey& key, std::string_view text, bool filter, std::int64_t* id) {
        *id = 0;
        const int chunk = ChunkOf(key);
        if (const std::int64_t candidate = memory_.unmerged[chunk].Find(key); candidate != 0) {
            if ((memory_.stale >> chunk & 1) == 0) {
                *id = candidate;
                return SQLITE_OK;
            }
            sqlite3_stmt* s = row_text_.get();
            sqlite3_bind_int64(s, 1, candidate);
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW && ColumnView(s, 0) == text) *id = candidate;
            sqlite3_reset(s);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
            if (*id != 0) return SQLITE_OK;
        }
        if (filter && memory_.filter.built() && !memory_.filter.MayHold(key)) return SQLITE_OK;
        sqlite3_bind_int64(key_find_.get(), 1, StoredLow(key));
        sqlite3_bind_int64(key_find_.get(), 2, StoredHigh(key));
        return ExecNumber(key_find_.get(), id);
    }

    // Counts a sighting of row `id`; `held` false when there is no such row.
    int Bump(std::int64_t id, std::int64_t times, std::int64_t time, std::int64_t* first_seen,
             bool* held) {
        sqlite3_stmt* s = bump_.get();
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int64(s, 2, times);
        sqlite3_bind_int64(s, 3, time);
        int rc = sqlite3_step(s);
        *held = rc == SQLITE_ROW;
        if (*held) *first_seen = sqlite3_column_int64(s, 0);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
        sqlite3_reset(s);
        return rc;
    }

    int FirstSeen(std::int64_t id, std::int64_t* first_seen) {
        sqlite3_bind_int64(first_seen_.get(), 1, id);
        return ExecNumber(first_seen_.get(), first_seen);
    }

    int TakeFirst(std::int64_t id, std::int64_t time, std::int64_t origin) {
        sqlite3_bind_int64(take_first_.get(), 1, id);
        sqlite3_bind_int64(take_first_.get(), 2, time);
        sqlite3_bind_int64(take_first_.get(), 3, origin);
        return Exec(take_first_.get());
    }

    // Adds rows at the end of the table, several to a statement (a statement
    // costs more than a row), and keeps their keys as unmerged.
    int InsertRows(std::span<NewRow> rows) {
        std::size_t at = 0;
        while (at < rows.size()) {
            int size = kInsertSizes - 1;
            while ((std::size_t{1} << size) > rows.size() - at) --size;
            const std::size_t n = std::size_t{1} << size;
            sqlite3_stmt* s = insert_rows_[size].get();
            for (std::size_t i = 0; i < n; ++i) {
                NewRow& row = rows[at + i];
                row.id = state_.seq + 1 + static_cast<std::int64_t>(i);
                const int base = static_cast<int>(6 * i);
                sqlite3_bind_int64(s, base + 1, row.id);
                sqlite3_bind_int64(s, base + 2, row.first_seen);
                sqlite3_bind_int64(s, base + 3, row.last_seen);
                sqlite3_bind_int64(s, base + 4, row.seen);
                sqlite3_bind_int64(s, base + 5, row.origin);
                BindText(s, base + 6, row.text);
            }
            if (int rc = Exec(s); rc != SQLITE_OK) return rc;
            for (std::size_t i = 0; i < n; ++i) {
                const NewRow& row = rows[at + i];
                memory_.unmerged[ChunkOf(row.key)].Put(row.key, row.id);
                if (memory_.filter.built()) memory_.filter.Add(row.key);
            }
            state_.seq += static_cast<std::int64_t>(n);
            memory_.read_up_to = std::max(memory_.read_up_to, state_.seq);
            state_.rows += static_cast<std::int64_t>(n);
            at += n;
        }
        return SQLITE_OK;
    }

    // The end of a transaction that added rows: the search blocks they
    // completed, a merge when one is due, and the state.
    int FinishWrite() {
        if (int rc = Summarize(); rc != SQLITE_OK) return rc;
        if (int rc = MergeDue(); rc != SQLITE_OK) return rc;
        return WriteState();
    }

    // Makes the bitmaps of the blocks whose ids have all been given.
    int Summarize() {
        while ((state_.summarized + 1) * kBlockRows <= state_.seq) {
            if (int rc = SummarizeBlock(state_.summarized); rc != SQLITE_OK) return rc;
            ++state_.summarized;
        }
        return SQLITE_OK;
    }

    // Makes a block's bitmap from its rows.
    int SummarizeBlock(std::int64_t block) {
        std::string bits(kGramBytes, '\0');
        sqlite3_stmt* s = block_texts_.get();
        sqlite3_bind_int64(s, 1, block * kBlockRows + 1);
        sqlite3_bind_int64(s, 2, (block + 1) * kBlockRows);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            AddGrams(ColumnView(s, 0), reinterpret_cast<unsigned char*>(bits.data()));
        }
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return rc;
        return PutBlock(block, bits);
    }

    int PutBlock(std::int64_t block, const std::string& bits) {
        sqlite3_bind_int64(block_put_.get(), 1, block);
        sqlite3_bind_blob64(block_put_.get(), 2, bits.data(), bits.size(), SQLITE_STATIC);
        return Exec(block_put_.get());
    }

    // Adds the trigrams of a row put back with an id whose block has its
    // bitmap already (a block without one is read whole by every search).
    int AddToBlock(std::int64_t id, std::string_view text) {
        const std::int64_t block = (id - 1) / kBlockRows;
        if (id < 1 || block >= state_.summarized) return SQLITE_OK;
        sqlite3_bind_int64(block_get_.get(), 1, block);
        int rc = sqlite3_step(block_get_.get());
        std::string bits;
        if (rc == SQLITE_ROW) bits = ColumnBytes(block_get_.get(), 0);
        sqlite3_reset(block_get_.get());
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_OK : rc;
        if (bits.size() != kGramBytes) return SQLITE_OK;
        AddGrams(text, reinterpret_cast<unsigned char*>(bits.data()));
        return PutBlock(block, bits);
    }

    // Keys wait in memory until a chunk holds a share of the batch, then go
    // into the key table in their order, so that a merge writes each page of
    // the key table's chunk once for many keys.
    int MergeDue() {
        if (!memory_.built) return SQLITE_OK;
        const std::int64_t batch =
            options_.merge_batch > 0 ? options_.merge_batch
                                     : std::clamp<std::int64_t>(state_.rows / 8, 1 << 14, 1 << 20);
        const std::size_t due =
            static_cast<std::size_t>(std::max<std::int64_t>(1, batch / kChunks));
        int chunk = 0;
        for (int c = 1; c < kChunks; ++c) {
            if (memory_.unmerged[c].size() > memory_.unmerged[chunk].size()) chunk = c;
        }
        if (memory_.unmerged[chunk].size() < due) return SQLITE_OK;
        return MergeChunk(chunk);
    }

    int MergeChunk(int chunk) {
        std::vector<std::pair<RecordKey, std::int64_t>> keys;
        keys.reserve(memory_.unmerged[chunk].size());
        memory_.unmerged[chunk].ForEach([&](const RecordKey& key, std::int64_t id) {
            if (id > state_.merged[chunk]) keys.emplace_back(key, id);
        });
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            return std::make_pair(StoredLow(a.first), StoredHigh(a.first)) <
                   std::make_pair(StoredLow(b.first), StoredHigh(b.first));
        });
        std::size_t at = 0;
        while (at < keys.size()) {
            const std::size_t n = keys.size() - at >= kMergeRows ? kMergeRows : 1;
            // Keys of rows deleted since they were read stay out.
            const bool stale = (memory_.stale >> chunk & 1) != 0;
            sqlite3_stmt* s = (n == 1 ? merge_one_ : merge_many_)[stale ? 1 : 0].get();
            for (std::size_t i = 0; i < n; ++i) {
                const auto& [key, id] = keys[at + i];
                sqlite3_bind_int64(s, static_cast<int>(3 * i + 1), StoredLow(key));
                sqlite3_bind_int64(s, static_cast<int>(3 * i + 2), StoredHigh(key));
                sqlite3_bind_int64(s, static_cast<int>(3 * i + 3), id);
            }
            if (int rc = Exec(s); rc != SQLITE_OK) return rc;
            at += n;
        }
        sqlite3_bind_int64(mark_set_.get(), 1, chunk);
        sqlite3_bind_int64(mark_set_.get(), 2, state_.seq);
        if (int rc = Exec(mark_set_.get()); rc != SQLITE_OK) return rc;
        memory_.unmerged[chunk].Clear();
        memory_.stale &= ~(std::uint32_t{1} << chunk);
        memory_.merged[chunk] = state_.merged[chunk] = state_.seq;
        return SQLITE_OK;
    }

    // Calls `visit(id)`, by id, for each row whose text holds `needle`,
    // passing over the blocks whose bitmaps rule it out; `visit` returns an
    // SQLite code.
    template <typename Visit>
    int ScanMatches(const Needle& needle, const Visit& visit) {
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // ids, both ends in
        const auto add = [&](std::int64_t from, std::int64_t to) {
            if (!ranges.empty() && ranges.back().second + 1 == from) {
                ranges.back().second = to;
            } else {
                ranges.emplace_back(from, to);
            }
        };
        const auto add_blocks = [&](std::int64_t from, std::int64_t to) {
            if (from < to) add(from * kBlockRows + 1, to * kBlockRows);
        };
        const std::int64_t summarized = state_.summarized;
        if (needle.filters() && summarized > 0) {
            sqlite3_stmt* s = blocks_.get();
            sqlite3_bind_int64(s, 1, summarized);
            std::int64_t next = 0;
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                const std::int64_t block = sqlite3_column_int64(s, 0);
                if (block < next) continue;
                // A block without a bitmap is read.
                add_blocks(next, block);
                if (needle.MayMatch(ColumnView(s, 1))) add_blocks(block, block + 1);
                next = block + 1;
            }
            sqlite3_reset(s);
            if (rc != SQLITE_DONE) return rc;
            add_blocks(next, summarized);
            add(summarized * kBlockRows + 1, kNoEnd);
        } else {
            add(1, kNoEnd);
        }
        sqlite3_stmt* s = range_rows_.get();
        for (const auto& [from, to] : ranges) {
            sqlite3_bind_int64(s, 1, from);
            sqlite3_bind_int64(s, 2, to);
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                if (!needle.Matches(ColumnView(s, 1))) continue;
                if (rc = visit(sqlite3_column_int64(s, 0)); rc != SQLITE_OK) break;
            }
            sqlite3_reset(s);
            if (rc != SQLITE_DONE) return rc;
        }
        return SQLITE_OK;
    }

    // A search, in a read transaction. First the rows in the order shown are
    // read for a while, which finds a text that many records hold at once;
    // then the blocks that may hold the text are read and the rows found
    // given in order.
    int Search(const LibraryQuery& query, const PageStart& start, std::int64_t limit,
               const std::function<bool(LibraryRow&&)>& each, bool* given) {
        if (int rc = ReadState(); rc != SQLITE_OK) return rc;
        const Needle needle(query.contains);
        std::int64_t skip = std::max<std::int64_t>(0, start.skip);
        std::int64_t left = limit < 0 ? kNoEnd : limit;
        if (left == 0) return SQLITE_OK;
        const LibraryRow* after = start.after;
        LibraryRow window_end;
        // Sorting by the text has no index: every row is read anyway.
        if (query.sort != LibraryColumn::kText) {
            LibraryQuery every = query;
            every.contains.clear();
            Statement s = Prepare(RowsSql(every, after != nullptr, false).c_str());
            if (!s) return sqlite3_errcode(db_);
            BindRows(s.get(), every, PageStart{after, 0}, kSearchWindow);
            std::int64_t read = 0;
            int rc;
            while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
                LibraryRow row = ReadRow(s.get());
                if (++read == kSearchWindow) window_end = row;
                if (!needle.Matches(row.text)) continue;
                if (skip > 0) {
                    --skip;
                    continue;
                }
                *given = true;
                if (!each(std::move(row)) || --left == 0) return SQLITE_OK;
            }
            if (rc != SQLITE_DONE) return rc;
            if (read < kSearchWindow) return SQLITE_OK;
            after = &window_end;
        }
        if (int rc = Exec(found_clear_.get()); rc != SQLITE_OK) return rc;
        int rc = ScanMatches(needle, [&](std::int64_t id) {
            sqlite3_bind_int64(found_add_.get(), 1, id);
            return Exec(found_add_.get());
        });
        if (rc == SQLITE_OK) {
            Statement s = Prepare(RowsSql(query, after != nullptr, true).c_str());
            if (!s) return sqlite3_errcode(db_);
            BindRows(s.get(), query, PageStart{after, skip}, left == kNoEnd ? -1 : left);
            rc = GiveRows(s.get(), each, given);
        }
        // The ids found take no memory until the next search.
        Exec(found_clear_.get());
        return rc;
    }

    static LibraryRow ReadRow(sqlite3_stmt* s) {
        LibraryRow row;
        row.id = sqlite3_column_int64(s, 0);
        row.text = ColumnBytes(s, 1);
        row.keyword = ColumnBytes(s, 2);
        row.address = ColumnBytes(s, 3);
        row.first_seen = sqlite3_column_int64(s, 4);
        row.last_seen = sqlite3_column_int64(s, 5);
        row.seen = sqlite3_column_int64(s, 6);
        return row;
    }

    // Gives the rows of a statement made by RowsSql to `each`.
    static int GiveRows(sqlite3_stmt* s, const std::function<bool(LibraryRow&&)>& each,
                        bool* given) {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            *given = true;
            if (!each(ReadRow(s))) return SQLITE_OK;
        }
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    static std::string ClearedTable(LibraryUndo undo) {
        return std::string(kClearedPrefix) + std::to_string(undo);
    }

    // Drops a clearing's tables and what refers to them.
    int DropClearing(LibraryUndo undo) {
        const std::string cleared = ClearedTable(undo);
        if (int rc = ExecSql("DROP TABLE IF EXISTS " + cleared + ";DROP TABLE IF EXISTS keys_" +
                             cleared + ";DELETE FROM merged WHERE tbl = '" + cleared + "';");
            rc != SQLITE_OK) {
            return rc;
        }
        for (const char* key : {"rows_", "summarized_"}) {
            if (int rc = RemoveMeta(key + cleared); rc != SQLITE_OK) return rc;
        }
        return CollectOrigins(nullptr, undo);
    }

    // A failure of the library itself for `reason` (kUseLibrary).
    IoError Because(IoReason reason, IoError cause = {}) const {
        IoError out = IoError::Because(reason);
        out.operation = IoOperation::kUseLibrary;
        out.path = path_;
        if (cause) out.cause = std::make_shared<const IoError>(std::move(cause));
        return out;
    }

    // A failure of `operation` on the library for `reason`.
    IoError Failure(IoOperation operation, IoReason reason, IoError cause = {}) const {
        IoError out = Because(reason, std::move(cause));
        out.operation = operation;
        return out;
    }

    bool Report(const IoError& what, IoError* err) const {
        if (err != nullptr) *err = what;
        return false;
    }

    bool Fail(const IoError& what, IoError* err) {
        if (!failed_) {
            failed_ = true;
            error_ = what;
            CloseDatabase(false);
        }
        return Report(error_, err);
    }

    Statement Prepare(const char* sql, bool persistent = false) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v3(db_, sql, -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &s, nullptr);
        return Statement(s);
    }

    int ExecSql(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }

    // The statements kept while the file is open.
    std::vector<Statement*> Statements() {
        std::vector<Statement*> all = {
            &begin_,        &begin_read_,   &commit_,        &rollback_,      &state_read_,
            &meta_set_,     &meta_get_,     &meta_remove_,   &rows_after_,    &row_text_,
            &key_find_,     &key_remove_,   &bump_,          &first_seen_,    &take_first_,
            &merge_one_[0], &merge_one_[1], &merge_many_[0], &merge_many_[1], &mark_set_,
            &block_texts_,  &block_put_,    &block_get_,     &blocks_,        &range_rows_,
            &found_clear_,  &found_add_,    &origin_find_,   &origin_insert_, &next_undo_};
        for (Statement& s : insert_rows_) all.push_back(&s);
        return all;
    }

    // `keep_log`: the file is damaged, or no longer under its name; closing
    // neither copies the log into it nor deletes the companions under the
    // name (which may be another file's by now), as closing the last
    // connection otherwise does.
    void CloseDatabase(bool keep_log) {
        for (Statement* s : Statements()) s->reset();
        DropMemory();
        if (db_ != nullptr) {
            if (keep_log) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
    }
    // The library is open and its name still leads to the file this object
    // has open (another instance may have kept a damaged one aside, or the
    // user moved it away); else opens what the name leads to now.
    bool Ready(IoError* err) {
        if (failed_) return Report(error_, err);
        if (db_ != nullptr) {
            if (Named()) return true;
            // The companions under the name may be another file's by now, so
            // closing must neither copy the log in nor delete them, as it does
            // for the last connection.
            CloseDatabase(true);
        }
        LibraryOpening opening;
        if (!OpenFile(&opening, err)) return false;
        if (!opening.damaged_kept_as.empty()) damaged_.push_back(opening.damaged_kept_as);
        return true;
    }

    // Runs `body` in a write transaction. A library found damaged is kept
    // aside and the body runs again on the new one.
    template <typename Body>
    bool Write(const Body& body, IoError* err) {
        for (int attempt = 0;; ++attempt) {
            if (!Ready(err)) return false;
            int rc = Exec(begin_.get());
            if (rc == SQLITE_OK) rc = body();
            if (rc == SQLITE_OK) rc = Exec(commit_.get());
            if (rc == SQLITE_OK) return true;
            // What this object keeps may hold the transaction's changes.
            DropMemory();
            if (!Trouble(rc, IoOperation::kWriteLibrary, attempt, true, err)) return false;
        }
    }

    // Runs `body`, which reads (in a transaction of its own or none); Interrupt
    // stops it. When `given` turns true, the body has handed rows out and is
    // not run again on a new library.
    template <typename Body>
    bool Read(const Body& body, IoError* err, const bool* given = nullptr) {
        for (int attempt = 0;; ++attempt) {
            if (!Ready(err)) return false;
            interrupt_ = false;
            sqlite3_progress_handler(
                db_, 1000,
                [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; },
                &interrupt_);
            const int rc = body();
            if (db_ != nullptr) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
            if (rc == SQLITE_OK) return true;
            if (!Trouble(rc, IoOperation::kReadLibrary, attempt, given == nullptr || !*given,
                         err)) {
                return false;
            }
        }
    }

    // After a failed step: rolls back, then returns true when the call should
    // run again (the library was damaged and a new one is open, and `rerun`),
    // else reports.
    bool Trouble(int rc, IoOperation operation, int attempt, bool rerun, IoError* err) {
        const IoError reason = SqliteReason(db_);
        if (db_ != nullptr && !sqlite3_get_autocommit(db_)) Exec(rollback_.get());
        if (rc == SQLITE_NOTFOUND) return Report(Because(IoReason::kNothingToUndo), err);
        if ((rc & 0xff) == SQLITE_INTERRUPT) {
            return Report(Failure(IoOperation::kReadLibrary, IoReason::kInterrupted), err);
        }
        if (IsPassing(rc)) return Report(Because(IoReason::kBusy, reason), err);
        if (IsDamage(rc) && attempt == 0) {
            std::string aside;
            if (!KeepAside(&aside, err)) return false;
            if (!aside.empty()) damaged_.push_back(aside);
            if (rerun) return true;
            // The rows given came from the damaged file; the caller reads
            // again from the new one.
            return Report(Because(IoReason::kDamagedKeptAside, reason), err);
        }
        IoError failure = reason;
        failure.operation = operation;
        failure.path = path_;
        return Fail(failure, err);
    }

    // Renames the damaged file and its companions aside, unless another
    // instance did already; `aside` receives the new name (empty when it
    // was not this object that moved it).
    bool KeepAside(std::string* aside, IoError* err) {
        aside->clear();
        CloseDatabase(true);
        if (::flock(lock_fd_, LOCK_EX) != 0) {
            return Fail(IoError::System(IoOperation::kLockLibrary, LockPath(), errno), err);
        }
        bool ok = true;
        IoError why;
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
            std::string target = path_ + ".damaged-" + TimeStamp();
            for (int n = 2; Exists(target); ++n) {
                target = path_ + ".damaged-" + TimeStamp() + "-" + std::to_string(n);
            }
            // Companions first: until the database itself moves, it still
            // has them.
            for (std::string_view companion : kCompanions) {
                const std::string from = path_ + std::string(companion);
                if (::rename(from.c_str(), (target + std::string(companion)).c_str()) != 0 &&
                    errno != ENOENT) {
                    why = IoError::System(IoOperation::kRenameDamagedLibrary, from, errno);
                    ok = false;
                    break;
                }
            }
            if (ok && ::rename(path_.c_str(), target.c_str()) != 0) {
                why = IoError::System(IoOperation::kRenameDamagedLibrary, path_, errno);
                ok = false;
            }
            if (ok) {
                SyncFolder(folder_);
                *aside = target;
            }
        }
        ::flock(lock_fd_, LOCK_UN);
        dev_ = 0;
        ino_ = 0;
        if (!ok) return Fail(why, err);
        return true;
    }

    std::string LockPath() const { return path_ + kLockSuffix; }

    // Whether the library's name still leads to the file this object has open.
    bool Named() const {
        struct stat st {};
        return ::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
    }

    // Opens the file the name leads to, making it when there is none; a
    // damaged one is kept aside and replaced.
    bool OpenFile(LibraryOpening* opening, IoError* err) {
        if (path_.empty()) {
            return Fail(Failure(IoOperation::kFindLibraryFolder, IoReason::kNoHome), err);
        }
        IoError why;
        if (!MakeFolders(folder_, IoOperation::kCreateLibraryFolder, &why)) {
            return Fail(why.Inside(IoOperation::kCreateLibrary, path_), err);
        }
        if (lock_fd_ < 0) {
            lock_fd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (lock_fd_ < 0) {
                return Fail(IoError::System(IoOperation::kCreateLibrary, LockPath(), errno), err);
            }
        }
        for (int attempt = 0;; ++attempt) {
            IoError damage;
            if (::flock(lock_fd_, LOCK_SH) != 0) {
                return Fail(IoError::System(IoOperation::kLockLibrary, LockPath(), errno), err);
            }
            const Connected connected = Connect(&damage, opening, err);
            ::flock(lock_fd_, LOCK_UN);
            if (connected == Connected::kOpen) break;
            if (connected != Connected::kDamaged) return false;
            if (attempt > 0) {
                return Fail(Failure(IoOperation::kOpenLibrary, IoReason::kNewDamagedToo, damage),
                            err);
            }
            std::string aside;
            if (!KeepAside(&aside, err)) return false;
            opening->damaged_kept_as = aside;
        }
        DropAbandonedClearings();
        return true;
    }

    enum class Connected { kOpen, kDamaged, kFailed };

    // Opens the file (under the shared lock) and checks it.
    Connected Connect(IoError* damage, LibraryOpening* opening, IoError* err) {
        const auto fail = [&](const IoError& what) {
            Fail(what, err);
            return Connected::kFailed;
        };
        // A failure of `operation` on the library for `reason` alone.
        const auto refused = [&](IoOperation operation, IoReason reason) {
            return fail(Failure(operation, reason));
        };
        const auto damaged = [&](const IoError& why) {
            *damage = why;
            CloseDatabase(true);
            return Connected::kDamaged;
        };
        const auto sqlite_failure = [&](IoOperation operation, int rc) {
            IoError reason = SqliteReason(db_);
            // SQLite cannot make its files beside the library.
            const int code = rc & 0xff;
            if ((code == SQLITE_READONLY || code == SQLITE_CANTOPEN) &&
                ::access(folder_.empty() ? "." : folder_.c_str(), W_OK) != 0) {
                const int error = errno;
                reason = reason.As(IoReason::kFolderNotWritable);
                reason.system_error = error;
            }
            if (IsDamage(rc)) return damaged(reason);
            if (IsPassing(rc)) {
                CloseDatabase(false);
                Report(Because(IoReason::kBusy, reason), err);
                return Connected::kFailed;
            }
            reason.operation = operation;
            reason.path = path_;
            return fail(reason);
        };
        // A statement on the library's own tables that SQLite cannot run
        // means tables of another shape.
        const auto table_failure = [&](int rc) {
            if ((rc & 0xff) == SQLITE_ERROR) {
                return damaged(SqliteReason(db_).As(IoReason::kForeignTables));
            }
            return sqlite_failure(IoOperation::kReadLibrary, rc);
        };

        struct stat st {};
        dev_ = 0;
        ino_ = 0;
        if (::lstat(path_.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                return refused(IoOperation::kOpenLibrary, IoReason::kNotRegularFile);
            }
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        } else if (errno != ENOENT) {
            return fail(IoError::System(IoOperation::kOpenLibrary, path_, errno));
        } else {
            opening->created = true;
        }

        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                          SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
        if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const IoError reason = SqliteFailure(IoOperation::kOpenLibrary, path_, db_);
            CloseDatabase(false);
            return fail(reason);
        }
        sqlite3_extended_result_codes(db_, 0);
        // A damaged or foreign file may hold any schema: refuse writes to the
        // schema tables and functions from views or triggers stored in it.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (sqlite3_db_readonly(db_, "main") == 1) {
            return refused(IoOperation::kWriteLibrary, IoReason::kReadOnlyFile);
        }
        if (::stat(path_.c_str(), &st) == 0) {
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }

        // Everything that may find the file newer or damaged only reads, so
        // that such a file is left exactly as it was; in one transaction, so
        // that it sees another instance's tables and format together.
        std::int64_t format = 0;
        if (int rc = ExecSql("BEGIN"); rc != SQLITE_OK)
            return sqlite_failure(IoOperation::kReadLibrary, rc);
        if (int rc = Number("PRAGMA user_version", &format); rc != SQLITE_OK) {
            return sqlite_failure(IoOperation::kReadLibrary, rc);
        }
        std::int64_t page_size = 0;
        if (int rc = Number("PRAGMA page_size", &page_size); rc != SQLITE_OK) {
            return sqlite_failure(IoOperation::kReadLibrary, rc);
        }
        if (IoError why = CutShort(path_, page_size); why) return damaged(why);
        if (format > kFormat) return fail(Newer(format));
        if (format < 0) return damaged(IoError::Because(IoReason::kUnknownFormat, {}, {format}));
        if (format == 0) {
            // Empty (or being made by another instance, whose tables come in
            // one transaction with the format).
            std::int64_t objects = 0;
            if (int rc = Number("SELECT count(*) FROM sqlite_schema", &objects); rc != SQLITE_OK) {
                return sqlite_failure(IoOperation::kReadLibrary, rc);
            }
            if (objects != 0) return damaged(IoError::Because(IoReason::kNotALibrary));
        } else {
            if (format < kFormat) {
                return damaged(IoError::Because(IoReason::kDevelopmentFormat, {}, {format}));
            }
            std::int64_t found = 0;
            if (int rc = Number("SELECT count(*) FROM sqlite_schema WHERE type = 'table'"
                                " AND name IN ('records', 'keys_records', 'origins', 'meta',"
                                " 'merged', 'grams')",
                                &found);
                rc != SQLITE_OK) {
                return sqlite_failure(IoOperation::kReadLibrary, rc);
            }
            if (found != 6) return damaged(IoError::Because(IoReason::kLibraryLacksTables));
            // A few reads that reach the tables' last pages, where a file cut
            // short shows first.
            for (const char* probe :
                 {"SELECT max(id) FROM records", "SELECT max(hash) FROM keys_records",
                  "SELECT max(id) FROM origins", "SELECT count(*) FROM meta",
                  "SELECT count(*) FROM merged", "SELECT max(block) FROM grams"}) {
                std::int64_t value = 0;
                if (int rc = Number(probe, &value); rc != SQLITE_OK) return table_failure(rc);
            }
        }
        if (int rc = ExecSql("COMMIT"); rc != SQLITE_OK)
            return sqlite_failure(IoOperation::kReadLibrary, rc);
        {
            Statement mode = Prepare("PRAGMA journal_mode = WAL");
            if (!mode) return sqlite_failure(IoOperation::kOpenLibrary, sqlite3_errcode(db_));
            // Switching a new file to its log needs it alone: while another
            // instance reads or switches it at the same moment, SQLite
            // answers busy at once, without its busy handler. Wait here as
            // that handler would.
            int rc = sqlite3_step(mode.get());
            for (int waited = 0; IsBusy(rc) && waited < kBusyTimeoutMs; waited += kBusyRetryMs) {
                sqlite3_reset(mode.get());
                ::usleep(kBusyRetryMs * 1000);
                rc = sqlite3_step(mode.get());
            }
            if (rc != SQLITE_ROW) return sqlite_failure(IoOperation::kOpenLibrary, rc);
            if (ColumnBytes(mode.get(), 0) != "wal") {
                return refused(IoOperation::kOpenLibrary, IoReason::kNoSharedFiles);
            }
        }
        if (int rc = ExecSql("PRAGMA synchronous = NORMAL;"
                             "PRAGMA secure_delete = OFF;"
                             "PRAGMA cache_size = -65536;"
                             "PRAGMA temp_store = MEMORY;"
                             "PRAGMA wal_autocheckpoint = 16384;"
                             "PRAGMA journal_size_limit = 67108864;");
            rc != SQLITE_OK) {
            return sqlite_failure(IoOperation::kOpenLibrary, rc);
        }
        if (format == 0) {
            // Makes the tables unless, once this instance may write, another
            // one has.
            std::int64_t now = 0;
            int rc = ExecSql("BEGIN IMMEDIATE");
            if (rc == SQLITE_OK) rc = Number("PRAGMA user_version", &now);
            if (rc == SQLITE_OK && now == 0) rc = ExecSql(SchemaSql());
            if (rc == SQLITE_OK) rc = ExecSql("COMMIT");
            // (Closing the connection on a failure rolls the transaction back.)
            if (rc != SQLITE_OK) return sqlite_failure(IoOperation::kCreateLibrary, rc);
            if (now > kFormat) return fail(Newer(now));
        }

        // The ids a search found, in memory.
        if (int rc = ExecSql("CREATE TEMP TABLE IF NOT EXISTS found(id INTEGER PRIMARY KEY)");
            rc != SQLITE_OK) {
            return sqlite_failure(IoOperation::kOpenLibrary, rc);
        }
        begin_ = Prepare("BEGIN IMMEDIATE", true);
        begin_read_ = Prepare("BEGIN", true);
        commit_ = Prepare("COMMIT", true);
        rollback_ = Prepare("ROLLBACK", true);
        state_read_ = Prepare(
            "SELECT 0, key, value FROM meta"
            " WHERE key IN ('ids', 'rows', 'generation', 'summarized', 'deletions')"
            " UNION ALL SELECT 1, chunk, upto FROM merged WHERE tbl = 'records'",
            true);
        meta_set_ = Prepare(
            "INSERT INTO meta(key, value) VALUES(?1, ?2)"
            " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            true);
        meta_get_ = Prepare("SELECT value FROM meta WHERE key = ?1", true);
        meta_remove_ = Prepare("DELETE FROM meta WHERE key = ?1", true);
        rows_after_ = Prepare("SELECT id, text FROM records WHERE id > ?1 ORDER BY id", true);
        row_text_ = Prepare("SELECT text FROM records WHERE id = ?1", true);
        key_find_ = Prepare("SELECT id FROM keys_records WHERE hash = ?1 AND high = ?2", true);
        key_remove_ =
            Prepare("DELETE FROM keys_records WHERE hash = ?1 AND high = ?2 AND id = ?3", true);
        bump_ = Prepare(
            "UPDATE records SET seen = seen + ?2, last_seen = max(last_seen, ?3) WHERE id = ?1"
            " RETURNING first_seen",
            true);
        first_seen_ = Prepare("SELECT first_seen FROM records WHERE id = ?1", true);
        take_first_ =
            Prepare("UPDATE records SET first_seen = ?2, origin = ?3 WHERE id = ?1", true);
        for (int size = 0; size < kInsertSizes; ++size) {
            std::string sql =
                "INSERT INTO records(id, first_seen, last_seen, seen, origin, text) VALUES";
            for (int i = 0; i < (1 << size); ++i) sql += i ? ",(?,?,?,?,?,?)" : "(?,?,?,?,?,?)";
            insert_rows_[size] = Prepare(sql.c_str(), true);
        }
        // [1]: a key whose row was deleted meanwhile stays out.
        const auto merge_sql = [](int rows, bool check) {
            std::string sql =
                "INSERT OR IGNORE INTO keys_records(hash, high, id)"
                " SELECT v.column1, v.column2, v.column3 FROM (VALUES";
            for (int i = 0; i < rows; ++i) sql += i ? ",(?,?,?)" : "(?,?,?)";
            sql += ") AS v";
            if (check) sql += " WHERE EXISTS (SELECT 1 FROM records r WHERE r.id = v.column3)";
            return sql;
        };
        for (int check = 0; check < 2; ++check) {
            merge_one_[check] = Prepare(merge_sql(1, check).c_str(), true);
            merge_many_[check] = Prepare(merge_sql(kMergeRows, check).c_str(), true);
        }
        mark_set_ = Prepare(
            "INSERT OR REPLACE INTO merged(tbl, chunk, upto) VALUES('records', ?1, ?2)", true);
        block_texts_ = Prepare("SELECT text FROM records WHERE id BETWEEN ?1 AND ?2", true);
        block_put_ = Prepare("INSERT OR REPLACE INTO grams(block, bits) VALUES(?1, ?2)", true);
        block_get_ = Prepare("SELECT bits FROM grams WHERE block = ?1", true);
        blocks_ = Prepare("SELECT block, bits FROM grams WHERE block < ?1 ORDER BY block", true);
        range_rows_ = Prepare("SELECT id, text FROM records WHERE id BETWEEN ?1 AND ?2", true);
        found_clear_ = Prepare("DELETE FROM temp.found", true);
        found_add_ = Prepare("INSERT OR IGNORE INTO temp.found(id) VALUES(?1)", true);
        origin_find_ = Prepare("SELECT id FROM origins WHERE keyword = ?1 AND address = ?2", true);
        origin_insert_ = Prepare("INSERT INTO origins(keyword, address) VALUES(?1, ?2)", true);
        next_undo_ = Prepare(
            "INSERT INTO meta(key, value) VALUES('undo', 1)"
            " ON CONFLICT(key) DO UPDATE SET value = value + 1 RETURNING value",
            true);
        for (Statement* s : Statements()) {
            if (!*s) return table_failure(sqlite3_errcode(db_));
        }
        return Connected::kOpen;
    }

    // Runs `sql`, which gives a number (0 when it gives no row).
    int Number(const char* sql, std::int64_t* value) {
        *value = 0;
        Statement s = Prepare(sql);
        if (!s) return sqlite3_errcode(db_);
        return ExecNumber(s.get(), value);
    }

    IoError Newer(std::int64_t format) const {
        IoError out = Because(IoReason::kNewerFormat);
        out.numbers = {format, kFormat};
        return out;
    }

    // The origin's number, made when the library has none.
    int OriginOf(std::string_view keyword, std::string_view address, std::int64_t* origin) {
        BindText(origin_find_.get(), 1, keyword);
        BindText(origin_find_.get(), 2, address);
        if (int rc = ExecNumber(origin_find_.get(), origin); rc != SQLITE_OK || *origin != 0) {
            return rc;
        }
        BindText(origin_insert_.get(), 1, keyword);
        BindText(origin_insert_.get(), 2, address);
        if (int rc = Exec(origin_insert_.get()); rc != SQLITE_OK) return rc;
        *origin = sqlite3_last_insert_rowid(db_);
        return SQLITE_OK;
    }

    int NextUndo(std::int64_t* undo) { return ExecNumber(next_undo_.get(), undo); }

    int TableExists(const std::string& table, bool* exists) {
        Statement s =
            Prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1");
        if (!s) return sqlite3_errcode(db_);
        BindText(s.get(), 1, table);
        std::int64_t count = 0;
        const int rc = ExecNumber(s.get(), &count);
        *exists = count != 0;
        return rc;
    }

    // The tables clearings renamed aside, by their numbers.
    int ClearedTables(std::vector<LibraryUndo>* undos) {
        undos->clear();
        Statement s = Prepare(
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND substr(name, 1, 8) = "
            "'cleared_'",
            false);
        if (!s) return sqlite3_errcode(db_);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            const std::string name = ColumnBytes(s.get(), 0);
            const std::string digits = name.substr(kClearedPrefix.size());
            if (digits.empty() || digits.size() > 18 ||
                digits.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            undos->push_back(std::stoll(digits));
        }
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Deletes the origins no row refers to any more: those of `candidates`
    // when given, else all of them; `dropping` is a clearing whose table is
    // gone or going.
    int CollectOrigins(const std::set<std::int64_t>* candidates, LibraryUndo dropping = 0) {
        std::vector<LibraryUndo> cleared;
        if (int rc = ClearedTables(&cleared); rc != SQLITE_OK) return rc;
        std::string unused = "NOT EXISTS (SELECT 1 FROM records WHERE origin = origins.id)";
        for (const LibraryUndo undo : cleared) {
            if (undo == dropping) continue;
            unused += " AND NOT EXISTS (SELECT 1 FROM " + ClearedTable(undo) +
                      " WHERE origin = origins.id)";
        }
        if (candidates == nullptr) return ExecSql("DELETE FROM origins WHERE " + unused);
        Statement s = Prepare(("DELETE FROM origins WHERE id = ?1 AND " + unused).c_str());
        if (!s) return sqlite3_errcode(db_);
        for (const std::int64_t origin : *candidates) {
            sqlite3_bind_int64(s.get(), 1, origin);
            if (int rc = Exec(s.get()); rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
    }

    // A lock on byte `undo` of the lock file shows that a clearing is still
    // undoable; open file description locks go with the process however it
    // ends, and do not mix with SQLite's own locks on its files.
    bool LockUndo(LibraryUndo undo) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = undo;
        lock.l_len = 1;
        return ::fcntl(lock_fd_, F_OFD_SETLK, &lock) == 0;
    }

    void UnlockUndo(LibraryUndo undo) {
        struct flock lock {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = undo;
        lock.l_len = 1;
        ::fcntl(lock_fd_, F_OFD_SETLK, &lock);
    }

    // Whether another object, in this process or another, holds the lock.
    bool UndoHeldElsewhere(LibraryUndo undo) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = undo;
        lock.l_len = 1;
        if (::fcntl(lock_fd_, F_OFD_GETLK, &lock) != 0) return true;
        return lock.l_type != F_UNLCK;
    }

    // Drops the tables of clearings whose holders ended without letting go.
    void DropAbandonedClearings() {
        std::vector<LibraryUndo> cleared;
        if (ClearedTables(&cleared) != SQLITE_OK) return;
        for (const LibraryUndo undo : cleared) {
            if (clearings_.count(undo) != 0 || UndoHeldElsewhere(undo)) continue;
            // Taken while dropping, so that no one else drops it meanwhile.
            if (!LockUndo(undo)) continue;
            if (Exec(begin_.get()) == SQLITE_OK) {
                int rc = DropClearing(undo);
                if (rc == SQLITE_OK) rc = Exec(commit_.get());
                if (rc != SQLITE_OK && !sqlite3_get_autocommit(db_)) Exec(rollback_.get());
            }
            UnlockUndo(undo);
        }
    }

    // The sort keys before the id, as SQL.
    static std::vector<std::string> SortKeys(LibraryColumn column) {
        switch (column) {
            case LibraryColumn::kText:
                return {"r.text"};
            case LibraryColumn::kKeyword:
                return {"o.keyword", "o.address"};
            case LibraryColumn::kAddress:
                return {"o.address", "o.keyword"};
            case LibraryColumn::kFirstSeen:
                return {"r.first_seen"};
            case LibraryColumn::kLastSeen:
                return {"r.last_seen"};
            case LibraryColumn::kSeen:
                return {"r.seen"};
        }
        return {"r.first_seen"};
    }

    // The rows `query` shows in its order, without its search (which
    // Search does); `found`: only the rows whose ids are in temp.found.
    static std::string RowsSql(const LibraryQuery& query, bool after, bool found) {
        const std::vector<std::string> keys = SortKeys(query.sort);
        const bool by_origin =
            query.sort == LibraryColumn::kKeyword || query.sort == LibraryColumn::kAddress;
        std::string sql =
            "SELECT r.id, r.text, o.keyword, o.address, r.first_seen, r.last_seen, r.seen FROM ";
        // Sorting by the origin walks the origins in order and each one's
        // records through the origin index.
        if (found) {
            sql +=
                "temp.found f CROSS JOIN records r ON r.id = f.id JOIN origins o"
                " ON o.id = r.origin";
        } else if (by_origin) {
            sql += "origins o CROSS JOIN records r ON r.origin = o.id";
        } else {
            sql += "records r JOIN origins o ON o.id = r.origin";
        }
        std::vector<std::string> conditions;
        if (after) {
            // (keys, id) beyond the row's: the keys reach at least as far, so
            // an index on them starts there, and the id breaks the tie.
            std::string tuple = "(";
            std::string values = "(";
            for (std::size_t i = 0; i < keys.size(); ++i) {
                tuple += (i ? ", " : "") + keys[i];
                values += (i ? ", :k" : ":k") + std::to_string(i);
            }
            tuple += ")";
            values += ")";
            const char* beyond = query.descending ? " < " : " > ";
            const char* reach = query.descending ? " <= " : " >= ";
            conditions.push_back(tuple + reach + values + " AND (" + tuple + beyond + values +
                                 " OR r.id" + beyond + ":id)");
        }
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            sql += (i ? " AND " : " WHERE ") + conditions[i];
        }
        const char* direction = query.descending ? " DESC" : "";
        sql += " ORDER BY ";
        for (const std::string& key : keys) sql += key + direction + ", ";
        sql += std::string("r.id") + direction + " LIMIT :limit OFFSET :skip";
        return sql;
    }

    static void BindRows(sqlite3_stmt* s, const LibraryQuery& query, const PageStart& start,
                         std::int64_t limit) {
        if (const LibraryRow* row = start.after) {
            const auto text = [s](const char* name, const std::string& value) {
                sqlite3_bind_text64(s, sqlite3_bind_parameter_index(s, name), value.data(),
                                    value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            };
            const auto number = [s](const char* name, std::int64_t value) {
                sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, name), value);
            };
            switch (query.sort) {
                case LibraryColumn::kText:
                    text(":k0", row->text);
                    break;
                case LibraryColumn::kKeyword:
                    text(":k0", row->keyword);
                    text(":k1", row->address);
                    break;
                case LibraryColumn::kAddress:
                    text(":k0", row->address);
                    text(":k1", row->keyword);
                    break;
                case LibraryColumn::kFirstSeen:
                    number(":k0", row->first_seen);
                    break;
                case LibraryColumn::kLastSeen:
                    number(":k0", row->last_seen);
                    break;
                case LibraryColumn::kSeen:
                    number(":k0", row->seen);
                    break;
            }
            number(":id", row->id);
        }
        sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, ":limit"), limit < 0 ? -1 : limit);
        sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, ":skip"),
                           std::max<std::int64_t>(0, start.skip));
    }

    std::string path_;
    std::string folder_;
    Options options_;
    int lock_fd_ = -1;
    sqlite3* db_ = nullptr;
    // The file db_ has open.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    Statement begin_, begin_read_, commit_, rollback_, state_read_, meta_set_, meta_get_,
        meta_remove_, rows_after_, row_text_, key_find_, key_remove_, bump_, first_seen_,
        take_first_, mark_set_, block_texts_, block_put_, block_get_, blocks_, range_rows_,
        found_clear_, found_add_, origin_find_, origin_insert_, next_undo_;
    std::array<Statement, kInsertSizes> insert_rows_;
    Statement merge_one_[2], merge_many_[2];
    State state_;
    State written_;
    Memory memory_;
    std::atomic<bool> interrupt_{false};
    bool failed_ = false;
    IoError error_;
    std::vector<std::string> damaged_;
    std::map<LibraryUndo, std::vector<LibraryRow>> deletions_;
    std::set<LibraryUndo> clearings_;
};

SqliteRecordLibrary::SqliteRecordLibrary(std::string path, Options options)
    : impl_(std::make_unique<Impl>(std::move(path), options)) {}
SqliteRecordLibrary::~SqliteRecordLibrary() = default;

bool SqliteRecordLibrary::Open(LibraryOpening* opening, IoError* err) {
    return impl_->Open(opening, err);
}
bool SqliteRecordLibrary::RecordPages(std::span<const PageSightings> pages,
                                      std::vector<std::vector<bool>>* known, IoError* err) {
    return impl_->RecordPages(pages, known, err);
}
bool SqliteRecordLibrary::Lookup(const std::vector<std::string>& texts, std::vector<bool>* known,
                                 IoError* err) {
    return impl_->Lookup(texts, known, err);
}
bool SqliteRecordLibrary::Import(const std::vector<ImportedRecord>& records, std::int64_t* added,
                                 IoError* err) {
    return impl_->Import(records, added, err);
}
bool SqliteRecordLibrary::Count(const LibraryQuery& query, std::int64_t* count, IoError* err) {
    return impl_->Count(query, count, err);
}
bool SqliteRecordLibrary::Rows(const LibraryQuery& query, const PageStart& start,
                               std::int64_t limit, const std::function<bool(LibraryRow&&)>& each,
                               IoError* err) {
    return impl_->Rows(query, start, limit, each, err);
}
bool SqliteRecordLibrary::Delete(const std::vector<std::int64_t>& ids, LibraryUndo* undo,
                                 IoError* err) {
    return impl_->Delete(ids, undo, err);
}
bool SqliteRecordLibrary::Clear(LibraryUndo* undo, IoError* err) {
    return impl_->Clear(undo, err);
}
bool SqliteRecordLibrary::Undo(LibraryUndo undo, IoError* err) {
    return impl_->Undo(undo, err);
}
bool SqliteRecordLibrary::Release(LibraryUndo undo, IoError* err) {
    return impl_->Release(undo, err);
}
void SqliteRecordLibrary::Interrupt() {
    impl_->Interrupt();
}
std::vector<std::string> SqliteRecordLibrary::TakeDamagedFiles() {
    return impl_->TakeDamagedFiles();
}
bool SqliteRecordLibrary::failed() const {
    return impl_->failed();
}
const IoError& SqliteRecordLibrary::error() const {
    return impl_->error();
}
const std::string& SqliteRecordLibrary::name() const {
    return impl_->name();
}

}  // namespace quillmere
