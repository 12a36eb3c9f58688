/*
 * Keeps captured text records in a PostgreSQL database. It makes and checks the tables on the
 * first connection, merges pages of sightings into rows keyed by the SHA-256 of their text,
 * imports records, and counts, searches and pages through rows. Deleted rows move into an undo
 * table, from which they can come back. The public class forwards each call to Impl, which owns
 * one connection. The record calls go through Call, which reconnects through Ready and Connect
 * when needed, wraps the work in a transaction when asked, runs it again after a lost race, and
 * sorts failures into three kinds: a per-call error, a lost connection that the next call dials
 * again, or a lasting failure kept in error_. Each undo number this object holds is marked by a
 * session advisory lock, so a later opener can drop undo rows whose holder is gone.
 */
#include "io/pg_record_library.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "io/pg_connection.h"

namespace quillmere {
namespace {

using Params = PgParams;

// The first number of the server's session locks that hold an undo; the
// second is the undo's number.
constexpr const char* kUndoLockSpace = "1364542540";
// Rows fetched at a time from a cursor.
constexpr int kFetchRows = 2000;
// A page of rows this long or shorter is read in one statement.
constexpr std::int64_t kOneStatementRows = 5000;
// How often a call that lost a race (a deadlock, a serialization failure)
// runs again.
constexpr int kRaceAttempts = 5;

// The folded text a search compares, as ASCII: the bytes escaped as
// encode(..., 'escape') does, ASCII letters in lower case.
constexpr const char* kSearchText =
    "translate(encode(text, 'escape'), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ',"
    " 'abcdefghijklmnopqrstuvwxyz')";

// The tables, one statement each.
std::vector<std::string> SchemaSql() {
    // The unique index on sha256(text) is the conflict target that both upserts name, so their ON
    // CONFLICT expression must stay identical to it. The (first_seen, id) index matches the sort
    // by first sighting with its id tie-breaker. quillmere_library holds the format number that
    // Connect reads back as max(format). The fillfactor leaves part of each page free for updated
    // row versions.
    return {"CREATE SEQUENCE quillmere_record_ids",
            "CREATE SEQUENCE quillmere_undo_numbers",
            "CREATE TABLE quillmere_records(id bigint PRIMARY KEY"
            " DEFAULT nextval('quillmere_record_ids'), text bytea NOT NULL,"
            " keyword bytea NOT NULL, address bytea NOT NULL, first_seen bigint NOT NULL,"
            " last_seen bigint NOT NULL, seen bigint NOT NULL) WITH (fillfactor = 85)",
            "CREATE UNIQUE INDEX quillmere_records_key ON quillmere_records(sha256(text))",
            "CREATE INDEX quillmere_records_first ON quillmere_records(first_seen, id)",
            "CREATE TABLE quillmere_undo(undo bigint NOT NULL, id bigint NOT NULL,"
            " text bytea NOT NULL, keyword bytea NOT NULL, address bytea NOT NULL,"
            " first_seen bigint NOT NULL, last_seen bigint NOT NULL, seen bigint NOT NULL)",
            "CREATE INDEX quillmere_undo_number ON quillmere_undo(undo)",
            "CREATE TABLE quillmere_library(format integer NOT NULL)",
            "INSERT INTO quillmere_library(format) VALUES(" +
                std::to_string(PgRecordLibrary::kFormat) + ")"};
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes two lower-case digits per byte, high nibble first; for example byte 0xA7 becomes "a7".
void AppendHex(std::string* out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out->push_back(kHexDigits[b >> 4]);
        out->push_back(kHexDigits[b & 15]);
    }
}

// A bytea parameter in text form.
std::string Bytea(std::string_view bytes) {
    // The "\x" prefix is PostgreSQL's hex input form for bytea: "Hi" becomes "\x4869".
    std::string out = "\\x";
    out.reserve(2 + 2 * bytes.size());
    AppendHex(&out, bytes);
    return out;
}

// Any byte that is not a hex digit reads as 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A bytea column as the server gives it in text form ("\x" and hex digits).
std::string FromBytea(std::string_view text) {
    // Relies on the session's bytea_output = 'hex', which Connect sets. The prefix is only removed
    // when present, and a trailing odd digit is dropped because the size is halved: "\x4869" gives
    // "Hi".
    if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') text.remove_prefix(2);
    std::string out;
    out.resize(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
    }
    return out;
}

// A PostgreSQL array literal ("{a,b}") of `range`, each item written by
// `append(&out, item)`.
template <typename Range, typename Append>
std::string ArrayLiteral(const Range& range, const Append& append) {
    // Items are written unquoted by this function, so `append` must write only what an unquoted
    // array element may hold. A range {1,2} gives "{1,2}", and an empty range gives "{}".
    std::string out = "{";
    bool first = true;
    for (const auto& item : range) {
        if (!first) out.push_back(',');
        first = false;
        append(&out, item);
    }
    out.push_back('}');
    return out;
}

// An array of byte strings, each as hex digits (decode(..., 'hex') on the
// server); an empty one is "".
template <typename Range, typename Bytes>
std::string HexArray(const Range& range, const Bytes& bytes) {
    // Hex digits never need quoting. An empty element cannot be left blank in an array literal, so
    // it is written as "", which the server reads as empty text and decode() turns into empty
    // bytes. For example {"Hi", ""} gives {4869,""}.
    return ArrayLiteral(range, [&bytes](std::string* out, const auto& item) {
        const std::string_view b = bytes(item);
        if (b.empty()) {
            *out += "\"\"";
        } else {
            AppendHex(out, b);
        }
    });
}

template <typename Range, typename Number>
std::string NumberArray(const Range& range, const Number& number) {
    // For example {3,-1} gives "{3,-1}".
    return ArrayLiteral(range, [&number](std::string* out, const auto& item) {
        *out += std::to_string(number(item));
    });
}

// Only A to Z are folded, the same bytes kSearchText's translate() maps, so bytes of 0x80 and
// above stay unchanged whatever the server's locale.
unsigned char LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// What the search's LIKE pattern looks for: the needle folded and escaped as
// kSearchText escapes a record, with LIKE's own signs escaped.
std::string SearchPattern(std::string_view needle) {
    // Mirrors encode(..., 'escape'), which writes a zero or high byte as a backslash and three
    // octal digits and a backslash as two backslashes. Every backslash is then doubled for LIKE,
    // whose default escape is the backslash. For example the needle "A_" followed by byte 0xFF
    // becomes "%a\_\\377%".
    std::string out = "%";
    for (const char c : needle) {
        const unsigned char b = LowerAscii(static_cast<unsigned char>(c));
        if (b == 0 || b >= 0x80) {
            // "\ooo" as encode() writes it; the backslash escaped for LIKE.
            out += "\\\\";
            // The octal digits are taken from the top two bits, the middle three bits and the low
            // three bits: 0xFF gives 3, 7, 7.
            out.push_back(static_cast<char>('0' + (b >> 6)));
            out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (b & 7)));
        } else if (b == '\\') {
            // A stored backslash appears as two in encode()'s output, and each of those needs two
            // for LIKE, which makes four.
            out += "\\\\\\\\";
        } else {
            if (b == '%' || b == '_') out.push_back('\\');
            out.push_back(static_cast<char>(b));
        }
    }
    // The surrounding % signs make the pattern match anywhere in the text.
    return out + "%";
}

// Applies the same ASCII folding as kSearchText, but to raw bytes, for the needle that position()
// looks for.
std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
    return out;
}

// std::stoll throws on a cell with no leading digits, so callers read with this only columns the
// SQL makes integers; Connect checks for null before reading max(format).
std::int64_t Number(const PgResult& result, int row, int column) {
    return std::stoll(std::string(result.value(row, column)));
}

// Sets (*marks)[n - 1] for each ordinal n (1-based, from WITH ORDINALITY) in
// the first column of `result`; every other mark false.
void MarkOrdinals(const PgResult& result, std::vector<bool>* marks) {
    // Clearing first means a body that Call runs again after a lost race does not keep marks from
    // the failed attempt. Ordinals outside 1..size are ignored. For example, ordinals 2 and 4 with
    // four marks give {false, true, false, true}.
    std::fill(marks->begin(), marks->end(), false);
    for (int row = 0; row < result.rows(); ++row) {
        const std::int64_t ord = Number(result, row, 0);
        if (ord >= 1 && ord <= static_cast<std::int64_t>(marks->size())) {
            (*marks)[static_cast<std::size_t>(ord - 1)] = true;
        }
    }
}

// Server errors that no later call gets past: the server refuses this user
// or this work (authentication, permissions, a missing database, a full disk
// or other exhausted resources, a read-only server).
bool IsRefusal(const IoError& error) {
    // The second text is compared as a SQLSTATE code; the "28" and "53" prefixes take in whole
    // classes. An error with fewer than two texts is never a refusal.
    if (error.texts.size() < 2) return false;
    const std::string& state = error.texts[1];
    return state.rfind("28", 0) == 0 || state == "42501" || state == "3D000" ||
           state.rfind("53", 0) == 0 || state == "25006";
}

// The server went away under the connection (shut down, or restarting).
bool IsAway(const IoError& error) {
    if (error.texts.size() < 2) return false;
    const std::string& state = error.texts[1];
    // These make Trouble drop the connection so the next call dials again, rather than fail for
    // good.
    return state.rfind("08", 0) == 0 || state.rfind("57P0", 0) == 0;
}

// A race lost to another connection: running the call again wins it.
bool IsRace(const IoError& error) {
    // Call retries these, up to kRaceAttempts attempts in all.
    return error.texts.size() >= 2 && (error.texts[1] == "40P01" || error.texts[1] == "40001");
}

// 57014 is the state a statement cancelled through Cancel() ends with; Call tells a wanted cancel
// from a stale one by interrupted_.
bool IsCancelled(const IoError& error) {
    return error.texts.size() >= 2 && error.texts[1] == "57014";
}

// The parts of a sort: the expressions rows are ordered by (the id last),
// and for each the value of the row a page follows.
struct SortPart {
    // The column name, used both in ORDER BY and in the row comparison of a keyset page.
    const char* column;
    // Gives that column's value from the row a page follows, in the text form of a parameter.
    std::function<std::optional<std::string>(const LibraryRow&)> value;
    // The cast applied to that parameter so the server compares values of the column's type.
    const char* type;
};

// The id appended last makes the order total, so the row comparison in Rows neither skips nor
// repeats rows with equal values. Keyword and address each break the other's ties. For example,
// kKeyword sorts by keyword, then address, then id.
std::vector<SortPart> SortParts(LibraryColumn column) {
    // Byte fields go as "\x" parameters cast to bytea, so the server compares them byte by byte.
    const auto bytes = [](std::string LibraryRow::*field) {
        return
            [field](const LibraryRow& r) -> std::optional<std::string> { return Bytea(r.*field); };
    };
    const auto number = [](std::int64_t LibraryRow::*field) {
        return [field](const LibraryRow& r) -> std::optional<std::string> {
            return std::to_string(r.*field);
        };
    };
    std::vector<SortPart> parts;
    switch (column) {
        case LibraryColumn::kText:
            parts = {{"text", bytes(&LibraryRow::text), "bytea"}};
            break;
        case LibraryColumn::kKeyword:
            parts = {{"keyword", bytes(&LibraryRow::keyword), "bytea"},
                     {"address", bytes(&LibraryRow::address), "bytea"}};
            break;
        case LibraryColumn::kAddress:
            parts = {{"address", bytes(&LibraryRow::address), "bytea"},
                     {"keyword", bytes(&LibraryRow::keyword), "bytea"}};
            break;
        case LibraryColumn::kFirstSeen:
            parts = {{"first_seen", number(&LibraryRow::first_seen), "bigint"}};
            break;
        case LibraryColumn::kLastSeen:
            parts = {{"last_seen", number(&LibraryRow::last_seen), "bigint"}};
            break;
        case LibraryColumn::kSeen:
            parts = {{"seen", number(&LibraryRow::seen), "bigint"}};
            break;
    }
    parts.push_back({"id", number(&LibraryRow::id), "bigint"});
    return parts;
}

// Adds the search's condition for `contains` to `where`, its values to
// `params`.
void AddSearch(const std::string& contains, std::string* where, Params* params) {
    // An empty `contains` adds no condition. The LIKE over the escaped, folded text can use the
    // trigram index when it exists, but it can also match inside an escape: the needle "00"
    // matches a zero byte written as \000. position() over real bytes rules such matches out.
    if (contains.empty()) return;
    params->push_back(SearchPattern(contains));
    // Placeholders are numbered by the count of params so far; in Count and Rows the search always
    // takes $1 and $2, because AddSearch runs while params is still empty.
    const std::string like = "$" + std::to_string(params->size());
    // A needle holding a zero byte is matched case-sensitively against the stored bytes; any other
    // needle is folded and looked for in the folded text decoded back to bytes.
    const bool exact = contains.find('\0') != std::string::npos;
    params->push_back(Bytea(exact ? contains : Folded(contains)));
    const std::string needle = "$" + std::to_string(params->size()) + "::bytea";
    *where += std::string(where->empty() ? " WHERE " : " AND ") + kSearchText + " LIKE " + like +
              " AND position(" + needle + " in " +
              (exact ? std::string("text") : "decode(" + std::string(kSearchText) + ", 'escape')") +
              ") > 0";
}

}  // namespace

// Holds one connection at a time. A null connection_ with failed_ clear means the next call
// connects. failed_ is sticky and keeps the first lasting error. undos_ lists the undo numbers
// this object has taken and not let go.
class PgRecordLibrary::Impl {
public:
    explicit Impl(std::string address) : address_(std::move(address)) {}

    ~Impl() {
        // Iterates over a copy because Release erases each number from undos_ through LetGo; every
        // release deletes that number's stored rows, connecting again if needed.
        for (const LibraryUndo undo : std::set<LibraryUndo>(undos_)) Release(undo, nullptr);
    }

    // *opening is reset even when the call fails. created stays false when the connection was
    // already open, because only Connect sets it.
    bool Open(LibraryOpening* opening, IoError* err) {
        LibraryOpening local;
        if (opening == nullptr) opening = &local;
        *opening = LibraryOpening{};
        if (failed_) return Report(error_, err);
        if (connection_) return true;
        return Connect(opening, err);
    }

    // (*known)[p][i] tells whether text i of page p was already in the library, or appeared on an
    // earlier page. The texts are merged in memory first, so each distinct text is a single row of
    // one INSERT; PostgreSQL refuses an ON CONFLICT DO UPDATE that touches the same row twice in
    // one statement.
    bool RecordPages(std::span<const PageSightings> pages, std::vector<std::vector<bool>>* known,
                     IoError* err) {
        std::vector<std::vector<bool>> local;
        if (known == nullptr) known = &local;
        known->assign(pages.size(), {});
        // The distinct texts of all the pages in the order first found, each
        // with what the pages together make of it: the first sighting (the
        // earliest time; of equal times, the earlier page), the last time
        // and the count.
        struct Distinct {
            // Views into `pages`, which outlive this call.
            std::string_view text;
            std::size_t page;  // where it is first found
            std::size_t first_page;
            std::int64_t first = 0;
            std::int64_t last = 0;
            std::int64_t times = 0;
        };
        std::vector<Distinct> distinct;
        std::unordered_map<std::string_view, std::size_t> index;
        std::vector<std::vector<std::size_t>> place(pages.size());
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const PageSightings& page = pages[p];
            (*known)[p].assign(page.texts.size(), false);
            place[p].resize(page.texts.size());
            for (std::size_t i = 0; i < page.texts.size(); ++i) {
                const auto [it, added] = index.emplace(page.texts[i], distinct.size());
                if (added) {
                    // Starts at the first page's time with a count of zero; the lines below add
                    // this sighting.
                    distinct.push_back({page.texts[i], p, p, page.time, page.time, 0});
                }
                Distinct& d = distinct[it->second];
                ++d.times;
                // A strictly earlier time is needed, so equal times keep the earlier page. For
                // example, a text on page 0 at time 10 and on page 2 at time 7 ends with first 7,
                // first_page 2, last 10, times 2 and page 0.
                if (page.time < d.first) {
                    d.first = page.time;
                    d.first_page = p;
                }
                d.last = std::max(d.last, page.time);
                place[p][i] = it->second;
            }
        }
        // With no texts there is nothing to write, but the library is still opened so that the
        // error is reported as it would be for any other call.
        if (distinct.empty()) return Ready(err);
        // Keyword and address come from the page of the first sighting, matching the first_seen
        // that goes with them.
        const Params params = {
            HexArray(distinct, [](const Distinct& d) { return d.text; }),
            HexArray(
                distinct,
                [&](const Distinct& d) { return std::string_view(pages[d.first_page].keyword); }),
            HexArray(
                distinct,
                [&](const Distinct& d) { return std::string_view(pages[d.first_page].address); }),
            NumberArray(distinct, [](const Distinct& d) { return d.first; }),
            NumberArray(distinct, [](const Distinct& d) { return d.last; }),
            NumberArray(distinct, [](const Distinct& d) { return d.times; }),
        };
        // New rows take ids in the order their texts were found. The answer
        // names the texts that were held.
        static const std::string sql =
            "WITH input AS (SELECT decode(t, 'hex') AS text, decode(k, 'hex') AS keyword,"
            " decode(a, 'hex') AS address, f, l, n, ord"
            " FROM unnest($1::text[], $2::text[], $3::text[], $4::bigint[], $5::bigint[],"
            " $6::bigint[]) WITH ORDINALITY AS u(t, k, a, f, l, n, ord)),"
            " added AS (INSERT INTO quillmere_records AS r(text, keyword, address, first_seen,"
            " last_seen, seen) SELECT text, keyword, address, f, l, n FROM input ORDER BY ord"
            " ON CONFLICT ((sha256(text))) DO UPDATE SET seen = r.seen + excluded.seen,"
            " last_seen = greatest(r.last_seen, excluded.last_seen),"
            " first_seen = least(r.first_seen, excluded.first_seen),"
            " keyword = CASE WHEN excluded.first_seen < r.first_seen THEN excluded.keyword"
            " ELSE r.keyword END,"
            " address = CASE WHEN excluded.first_seen < r.first_seen THEN excluded.address"
            " ELSE r.address END"
            " RETURNING sha256(r.text) AS key, r.xmax <> 0 AS held)"
            " SELECT input.ord FROM input JOIN added ON added.key = sha256(input.text)"
            " WHERE added.held";
        // In the SQL, a row returned with xmax <> 0 was already present and was updated by ON
        // CONFLICT, while a freshly inserted row has xmax 0. Joining back by sha256 turns each
        // held row into its input ordinal. A stored row keeps its keyword and address unless the
        // new first sighting is strictly earlier.
        std::vector<bool> held(distinct.size(), false);
        // A retried body runs the whole statement again; MarkOrdinals clears `held` each time.
        const bool ok = Call(
            IoOperation::kWriteLibrary, true,
            [&](IoError* e) {
                PgResult result;
                if (!connection_->Exec(sql, params, &result, e)) return false;
                MarkOrdinals(result, &held);
                return true;
            },
            err);
        if (!ok) return false;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            for (std::size_t i = 0; i < pages[p].texts.size(); ++i) {
                const std::size_t d = place[p][i];
                // A text of an earlier page counts as held for a later one.
                (*known)[p][i] = held[d] || distinct[d].page < p;
            }
        }
        return true;
    }

    // `known` must not be null. The join compares sha256 values so that the unique expression
    // index can serve it. A text repeated in `texts` has an ordinal for each copy, and every copy
    // is marked.
    bool Lookup(const std::vector<std::string>& texts, std::vector<bool>* known, IoError* err) {
        known->assign(texts.size(), false);
        if (texts.empty()) return Ready(err);
        static const std::string sql =
            "SELECT u.ord FROM unnest($1::text[]) WITH ORDINALITY AS u(t, ord)"
            " JOIN quillmere_records r ON sha256(r.text) = sha256(decode(u.t, 'hex'))";
        const Params params = {
            HexArray(texts, [](const std::string& t) { return std::string_view(t); })};
        return Call(
            IoOperation::kReadLibrary, false,
            [&](IoError* e) {
                PgResult result;
                if (!connection_->Exec(sql, params, &result, e)) return false;
                MarkOrdinals(result, known);
                return true;
            },
            err);
    }

    // Each batch of kImportBatch records commits on its own. When a later batch fails, the earlier
    // batches stay stored and *added counts only them. A text repeated across batches is merged by
    // the conflict clause of the later batch.
    bool Import(const std::vector<ImportedRecord>& records, std::int64_t* added, IoError* err) {
        std::int64_t local = 0;
        if (added == nullptr) added = &local;
        *added = 0;
        if (records.empty()) return Ready(err);
        // Each distinct text once: added with its first record's time as the
        // last one, and the earliest record (of equal times, the first) as
        // its first sighting; a held one only takes an earlier first
        // sighting.
        static const std::string sql =
            "WITH input AS (SELECT decode(t, 'hex') AS text, decode(k, 'hex') AS keyword,"
            " decode(a, 'hex') AS address, f, l, ord"
            " FROM unnest($1::text[], $2::text[], $3::text[], $4::bigint[], $5::bigint[])"
            " WITH ORDINALITY AS u(t, k, a, f, l, ord))"
            " INSERT INTO quillmere_records AS r(text, keyword, address, first_seen, last_seen,"
            " seen) SELECT text, keyword, address, f, l, 1 FROM input ORDER BY ord"
            " ON CONFLICT ((sha256(text))) DO UPDATE SET first_seen = excluded.first_seen,"
            " keyword = excluded.keyword, address = excluded.address"
            " WHERE excluded.first_seen < r.first_seen"
            " RETURNING r.xmax = 0";
        for (std::size_t from = 0; from < records.size(); from += kImportBatch) {
            const std::size_t to = std::min(records.size(), from + kImportBatch);
            struct Distinct {
                const ImportedRecord* first;     // the first record of the text
                const ImportedRecord* earliest;  // its first sighting
            };
            std::vector<Distinct> distinct;
            std::unordered_map<std::string_view, std::size_t> index;
            for (std::size_t i = from; i < to; ++i) {
                const ImportedRecord& r = records[i];
                // The first record of a text stays `first`; a later record replaces `earliest`
                // only when strictly earlier. For example, records (t, 5), (t, 3), (t, 3) give
                // first = record 0, whose 5 becomes last_seen, and earliest = record 1, at time 3.
                const auto [it, fresh] = index.emplace(r.text, distinct.size());
                if (fresh) {
                    distinct.push_back({&r, &r});
                } else if (r.time < distinct[it->second].earliest->time) {
                    distinct[it->second].earliest = &r;
                }
            }
            const Params params = {
                HexArray(distinct,
                         [](const Distinct& d) { return std::string_view(d.first->text); }),
                HexArray(distinct,
                         [](const Distinct& d) { return std::string_view(d.earliest->keyword); }),
                HexArray(distinct,
                         [](const Distinct& d) { return std::string_view(d.earliest->address); }),
                NumberArray(distinct, [](const Distinct& d) { return d.earliest->time; }),
                NumberArray(distinct, [](const Distinct& d) { return d.first->time; }),
            };
            // In the SQL, a new row starts with seen 1. A held row is updated only when the
            // import's first sighting is earlier, and its seen and last_seen are left alone. A
            // conflict whose WHERE fails returns no row, and r.xmax = 0 is 't' only for inserted
            // rows, so the count is the number of rows added.
            std::int64_t batch_added = 0;
            const bool ok = Call(
                IoOperation::kWriteLibrary, true,
                [&](IoError* e) {
                    PgResult result;
                    if (!connection_->Exec(sql, params, &result, e)) return false;
                    // Reset because the body runs again after a lost race.
                    batch_added = 0;
                    for (int row = 0; row < result.rows(); ++row) {
                        if (result.value(row, 0) == std::string_view("t")) ++batch_added;
                    }
                    return true;
                },
                err);
            if (!ok) return false;
            *added += batch_added;
        }
        return true;
    }

    // `count` must not be null. Only the search narrows the count; the sort does not matter here.
    bool Count(const LibraryQuery& query, std::int64_t* count, IoError* err) {
        *count = 0;
        std::string where;
        Params params;
        AddSearch(query.contains, &where, &params);
        const std::string sql = "SELECT count(*) FROM quillmere_records" + where;
        return Call(
            IoOperation::kReadLibrary, false,
            [&](IoError* e) {
                PgResult result;
                if (!connection_->Exec(sql, params, &result, e)) return false;
                *count = result.rows() > 0 ? Number(result, 0, 0) : 0;
                return true;
            },
            err);
    }

    // Pages by key: rows strictly after `start.after` in the sort order, then `start.skip` rows
    // skipped, then at most `limit` rows; a negative limit means no limit. For example, ascending
    // by first sighting after a row with first_seen 100 and id 7 gives "first_seen >= 100 AND
    // (first_seen, id) > (100, 7)".
    bool Rows(const LibraryQuery& query, const PageStart& start, std::int64_t limit,
              const std::function<bool(LibraryRow&&)>& each, IoError* err) {
        std::string where;
        Params params;
        AddSearch(query.contains, &where, &params);
        const std::vector<SortPart> parts = SortParts(query.sort);
        const char* direction = query.descending ? " DESC" : "";
        if (start.after != nullptr) {
            std::string left = "(";
            std::string right = "(";
            for (std::size_t i = 0; i < parts.size(); ++i) {
                // These parameters follow any search parameters, so their numbers start after
                // them.
                params.push_back(parts[i].value(*start.after));
                const std::string value =
                    "$" + std::to_string(params.size()) + "::" + parts[i].type;
                left += std::string(i ? ", " : "") + parts[i].column;
                right += std::string(i ? ", " : "") + value;
                // The first part bounds the index's range by itself.
                if (i == 0) {
                    where += std::string(where.empty() ? " WHERE " : " AND ") + parts[0].column +
                             (query.descending ? " <= " : " >= ") + value;
                }
            }
            where += " AND " + left + ")" + (query.descending ? " < " : " > ") + right + ")";
        }
        std::string order = " ORDER BY ";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            order += std::string(i ? ", " : "") + parts[i].column + direction;
        }
        std::string sql =
            "SELECT id, text, keyword, address, first_seen, last_seen, seen FROM "
            "quillmere_records" +
            where + order;
        if (start.skip > 0) {
            params.push_back(std::to_string(start.skip));
            sql += " OFFSET $" + std::to_string(params.size());
        }
        if (limit >= 0) {
            params.push_back(std::to_string(limit));
            sql += " LIMIT $" + std::to_string(params.size());
        }
        // Large or unlimited reads go through a cursor inside a transaction, since a cursor
        // without WITH HOLD lives only in one. For example, a limit of 5000 is read in one
        // statement, while 5001 or -1 uses a cursor.
        const bool cursor = limit < 0 || limit > kOneStatementRows;
        // Once any row has reached `each`, an attempt after a lost race returns success with the
        // rows given so far instead of reading again.
        bool given = false;
        return Call(
            IoOperation::kReadLibrary, cursor,
            [&](IoError* e) {
                // Rows handed out are not handed out again.
                if (given) return true;
                // Stops when `each` returns false. An Interrupt seen after a row becomes
                // interrupted_call_, which Call reports as kInterrupted.
                const auto give = [&](const PgResult& result, bool* more) {
                    for (int row = 0; row < result.rows(); ++row) {
                        given = true;
                        LibraryRow r;
                        r.id = Number(result, row, 0);
                        r.text = FromBytea(result.value(row, 1));
                        r.keyword = FromBytea(result.value(row, 2));
                        r.address = FromBytea(result.value(row, 3));
                        r.first_seen = Number(result, row, 4);
                        r.last_seen = Number(result, row, 5);
                        r.seen = Number(result, row, 6);
                        if (!each(std::move(r))) {
                            *more = false;
                            return;
                        }
                        if (interrupted_.load()) {
                            interrupted_call_ = true;
                            *more = false;
                            return;
                        }
                    }
                };
                PgResult result;
                bool more = true;
                if (!cursor) {
                    if (!connection_->Exec(sql, params, &result, e)) return false;
                    give(result, &more);
                    return !interrupted_call_;
                }
                // The cursor belongs to Call's transaction, so a rollback removes it and the fixed
                // name is free for the next call.
                if (!connection_->Exec("DECLARE quillmere_rows NO SCROLL CURSOR FOR " + sql, params,
                                       nullptr, e)) {
                    return false;
                }
                static const std::string fetch =
                    "FETCH " + std::to_string(kFetchRows) + " FROM quillmere_rows";
                // Fetches kFetchRows rows at a time until a fetch comes back empty or `give`
                // stops.
                while (more) {
                    if (interrupted_.load()) interrupted_call_ = true;
                    if (interrupted_call_) return false;
                    if (!connection_->Exec(fetch, {}, &result, e)) return false;
                    if (result.rows() == 0) break;
                    give(result, &more);
                }
                if (interrupted_call_) return false;
                // Closes the cursor before Call commits.
                return connection_->Exec("CLOSE quillmere_rows", {}, nullptr, e);
            },
            err);
    }

    // The set drops duplicate ids and sorts them. The ids go as $2 because TakeAway puts the undo
    // number in $1. An empty list gives "{}", which matches no rows but still takes an undo
    // number.
    bool Delete(const std::vector<std::int64_t>& ids, LibraryUndo* undo, IoError* err) {
        const std::set<std::int64_t> distinct(ids.begin(), ids.end());
        return TakeAway(" WHERE id = ANY($2::bigint[])",
                        NumberArray(distinct, [](std::int64_t id) { return id; }), undo, err);
    }

    // An empty condition takes every row.
    bool Clear(LibraryUndo* undo, IoError* err) { return TakeAway("", std::nullopt, undo, err); }

    // Only numbers this object holds can be undone. Within one transaction, `join` removes each
    // record captured again since the deletion and merges it into its undo row, and `back` moves
    // every undo row back with its old id. The strict "<" keeps the undo row's keyword and address
    // on equal first sightings.
    bool Undo(LibraryUndo undo, IoError* err) {
        if (undos_.count(undo) == 0) return Report(Because(IoReason::kNothingToUndo), err);
        // A record captured again meanwhile joins its row that comes back:
        // that row keeps its id and wins a tie of first sightings.
        static const std::string join =
            "WITH since AS (DELETE FROM quillmere_records r USING quillmere_undo u"
            " WHERE u.undo = $1 AND sha256(r.text) = sha256(u.text)"
            " RETURNING r.text, r.keyword, r.address, r.first_seen, r.last_seen, r.seen)"
            " UPDATE quillmere_undo u SET seen = u.seen + s.seen,"
            " last_seen = greatest(u.last_seen, s.last_seen),"
            " first_seen = least(u.first_seen, s.first_seen),"
            " keyword = CASE WHEN s.first_seen < u.first_seen THEN s.keyword ELSE u.keyword END,"
            " address = CASE WHEN s.first_seen < u.first_seen THEN s.address ELSE u.address END"
            " FROM since s WHERE u.undo = $1 AND u.text = s.text";
        static const std::string back =
            "WITH back AS (DELETE FROM quillmere_undo WHERE undo = $1 RETURNING *)"
            " INSERT INTO quillmere_records(id, text, keyword, address, first_seen, last_seen,"
            " seen) SELECT id, text, keyword, address, first_seen, last_seen, seen FROM back";
        const Params params = {std::to_string(undo)};
        // SHARE ROW EXCLUSIVE conflicts with the lock an INSERT takes, so a concurrent RecordPages
        // waits until this commits; without the lock, a text added between `join` and `back` would
        // collide on the unique index.
        const bool ok = Call(
            IoOperation::kWriteLibrary, true,
            [&](IoError* e) {
                // No other machine adds a record between the two steps.
                return connection_->Exec("LOCK TABLE quillmere_records IN SHARE ROW EXCLUSIVE MODE",
                                         {}, nullptr, e) &&
                       connection_->Exec(join, params, nullptr, e) &&
                       connection_->Exec(back, params, nullptr, e);
            },
            err);
        if (!ok) return false;
        // Reached only after a commit; on failure the number stays held and can be undone again.
        LetGo(undo);
        return true;
    }

    bool Release(LibraryUndo undo, IoError* err) {
        if (undos_.count(undo) == 0) return Report(Because(IoReason::kNothingToUndo), err);
        const bool ok = Call(
            IoOperation::kWriteLibrary, true,
            [&](IoError* e) {
                return connection_->Exec("DELETE FROM quillmere_undo WHERE undo = $1",
                                         {std::to_string(undo)}, nullptr, e);
            },
            err);
        // Else what waits is dropped by the next object that opens the
        // library, once the lock is free.
        LetGo(undo);
        return ok;
    }

    // Called from another thread. The mutex keeps connection_ from being replaced while Cancel
    // runs, and busy_ limits the cancel to a call that is between its BEGIN and its end.
    void Interrupt() {
        interrupted_ = true;
        const std::lock_guard<std::mutex> lock(connection_mutex_);
        if (connection_ && busy_.load()) connection_->Cancel();
    }

    bool failed() const { return failed_; }
    const IoError& error() const { return error_; }
    const std::string& name() const { return address_; }
    // Set when a call dropped the connection; a later successful call or connection clears it.
    bool lost() const { return lost_; }
    // True when Connect found the trigram index on the folded text.
    bool searchIndexed() const { return indexed_; }

private:
    // Moves the rows that `where` (with $2 = `ids`) names into the undo
    // table under a new number, which this object then holds.
    bool TakeAway(const std::string& where, std::optional<std::string> ids, LibraryUndo* undo,
                  IoError* err) {
        // nextval is not rolled back with its transaction, so an attempt that fails uses up a
        // number and a retry takes the next one. `token` is set inside the body and held only
        // after the commit.
        std::int64_t token = 0;
        const bool ok = Call(
            IoOperation::kWriteLibrary, true,
            [&](IoError* e) {
                PgResult result;
                if (!connection_->Exec("SELECT nextval('quillmere_undo_numbers')", {}, &result,
                                       e)) {
                    return false;
                }
                token = Number(result, 0, 0);
                Params params = {std::to_string(token)};
                if (ids) params.push_back(*ids);
                return connection_->Exec(
                    "WITH taken AS (DELETE FROM quillmere_records" + where +
                        " RETURNING *) INSERT INTO quillmere_undo(undo, id, text, keyword,"
                        " address, first_seen, last_seen, seen) SELECT $1, id, text, keyword,"
                        " address, first_seen, last_seen, seen FROM taken",
                    params, nullptr, e);
            },
            err);
        if (!ok) return false;
        Hold(token);
        if (undo != nullptr) *undo = token;
        return true;
    }

    // Takes the server's lock that shows `undo` is still held.
    void Hold(LibraryUndo undo) {
        // pg_advisory_lock is a session lock, so it lasts across transactions until it is unlocked
        // or the session ends. Errors are ignored: the number stays in undos_ either way.
        undos_.insert(undo);
        IoError ignored;
        connection_->Exec(std::string("SELECT pg_advisory_lock(") + kUndoLockSpace + ", $1::int)",
                          {std::to_string(undo)}, nullptr, &ignored);
    }

    void LetGo(LibraryUndo undo) {
        // Without a connection, the session that held the lock is gone, so there is nothing to
        // unlock.
        undos_.erase(undo);
        if (!connection_) return;
        IoError ignored;
        connection_->Exec(std::string("SELECT pg_advisory_unlock(") + kUndoLockSpace + ", $1::int)",
                          {std::to_string(undo)}, nullptr, &ignored);
    }

    // Connects, makes the tables when there are none and checks their
    // format.
    bool Connect(LibraryOpening* opening, IoError* err) {
        // All the checks run in one transaction. The transaction lock on (kUndoLockSpace, 0) makes
        // openers wait for one another until COMMIT, so only one of them sees no library table.
        auto connection = std::make_unique<PgConnection>();
        IoError e;
        if (!connection->Connect(address_, &e)) {
            return Trouble(connection.get(), e, IoOperation::kOpenLibrary, err);
        }
        const auto run = [&](const std::string& sql, PgResult* result = nullptr) {
            return connection->Exec(sql, {}, result, &e);
        };
        PgResult result;
        bool created = false;
        std::int64_t format = 0;
        // Instances that open a new database one after the other: the first
        // makes the tables, the others find them.
        // Commits are not waited for on the server's disk, as the SQLite
        // file's are not synced: a crash of the server may lose the last
        // moment's commits, never more, and leaves the database whole.
        bool ok = run("SET bytea_output = 'hex'") && run("SET synchronous_commit = off") &&
                  run("BEGIN") &&
                  run(std::string("SELECT pg_advisory_xact_lock(") + kUndoLockSpace + ", 0)") &&
                  run("SELECT to_regclass('quillmere_library') IS NULL", &result);
        // 't' means no library table exists yet, so this opener makes the tables.
        if (ok && result.value(0, 0) == std::string_view("t")) {
            created = true;
            for (const std::string& statement : SchemaSql()) ok = ok && run(statement);
            // The trigram index when the extension can be had.
            if (ok && run("SAVEPOINT search")) {
                if (run("CREATE EXTENSION IF NOT EXISTS pg_trgm") &&
                    run(std::string("CREATE INDEX quillmere_records_search ON quillmere_records"
                                    " USING gin ((") +
                        kSearchText + ") gin_trgm_ops) WITH (gin_pending_list_limit = 16384)")) {
                    ok = run("RELEASE SAVEPOINT search");
                } else {
                    e = {};
                    ok = run("ROLLBACK TO SAVEPOINT search");
                }
            }
        }
        if (ok) ok = run("SELECT max(format) FROM quillmere_library", &result);
        // max(format) is null when the table has no row, which reads as 0.
        if (ok) format = result.rows() > 0 && !result.isNull(0, 0) ? Number(result, 0, 0) : 0;
        // A newer format fails for good, reporting the format found and the one this code knows.
        // An older or equal format is accepted as it is.
        if (ok && format > kFormat) {
            connection->Rollback();
            IoError newer = Because(IoReason::kNewerFormat);
            newer.numbers = {format, kFormat};
            return Fail(newer, err);
        }
        // Deletions and clearings whose holders ended without letting go.
        if (ok) {
            // pg_try_advisory_xact_lock succeeds only for numbers no live session holds as a
            // session lock, so this deletes the rows of holders whose sessions are gone. The
            // transaction locks it takes end at COMMIT.
            ok = run(std::string("DELETE FROM quillmere_undo WHERE undo IN (SELECT n FROM"
                                 " (SELECT DISTINCT undo AS n FROM quillmere_undo) AS held"
                                 " WHERE pg_try_advisory_xact_lock(") +
                     kUndoLockSpace + ", n::int))") &&
                 run("SELECT count(*) FROM pg_indexes WHERE indexname ="
                     " 'quillmere_records_search'",
                     &result);
        }
        // The search is indexed when pg_indexes lists the trigram index by name.
        if (ok) indexed_ = result.rows() > 0 && Number(result, 0, 0) > 0;
        if (ok) ok = run("COMMIT");
        if (!ok) return Trouble(connection.get(), e, IoOperation::kOpenLibrary, err);
        // The connection is installed only after a successful COMMIT, and under the mutex that
        // Interrupt takes.
        SetConnection(std::move(connection));
        lost_ = false;
        // The undos this object held before the connection was lost.
        for (const LibraryUndo undo : undos_) Hold(undo);
        opening->created = created;
        return true;
    }

    // Interrupt reaches the connection from other threads.
    void SetConnection(std::unique_ptr<PgConnection> connection) {
        // Interrupt reads connection_ under this same mutex.
        const std::lock_guard<std::mutex> lock(connection_mutex_);
        connection_ = std::move(connection);
    }

    // The library is open (connecting again after a lost connection).
    bool Ready(IoError* err) {
        // failed_ is sticky: every later call gets the stored error without trying the server
        // again.
        if (failed_) return Report(error_, err);
        if (connection_) return true;
        LibraryOpening opening;
        return Connect(&opening, err);
    }

    // Runs `body` (in a transaction with `transaction`), again after a lost
    // race.
    template <typename Body>
    bool Call(IoOperation operation, bool transaction, const Body& body, IoError* err) {
        // Each attempt reconnects when needed and clears both interrupt flags first, so only an
        // Interrupt that arrives during the attempt counts. With kRaceAttempts of 5, attempts 0 to
        // 4 run, and a race on attempt 4 falls through to the error paths.
        for (int attempt = 0;; ++attempt) {
            if (!Ready(err)) return false;
            interrupted_ = false;
            interrupted_call_ = false;
            IoError e;
            // Tells Interrupt that a statement may be running.
            busy_ = true;
            bool ok = !transaction || connection_->Exec("BEGIN", {}, nullptr, &e);
            if (ok) ok = body(&e);
            if (ok && transaction) ok = connection_->Exec("COMMIT", {}, nullptr, &e);
            busy_ = false;
            if (ok) {
                lost_ = false;
                return true;
            }
            // A live connection is rolled back so the next call starts outside a transaction; a
            // lost one has nothing to roll back.
            if (transaction && !connection_->lost()) connection_->Rollback();
            // A cancel counts as an interrupt only when interrupted_ is set during this attempt.
            if (interrupted_call_ || (IsCancelled(e) && interrupted_.load())) {
                return Report(Failure(IoOperation::kReadLibrary, IoReason::kInterrupted), err);
            }
            // (A cancel meant for an earlier call may arrive late.)
            if ((IsRace(e) || IsCancelled(e)) && attempt + 1 < kRaceAttempts) continue;
            // A plain SQL error leaves the connection usable, and only this call fails.
            if (!connection_->lost() && !IsAway(e) && !IsRefusal(e)) {
                // A failure of this call alone.
                return Report(e.Inside(operation, address_), err);
            }
            return Trouble(connection_.get(), e, operation, err);
        }
    }

    // After a failure of the connection or a refusal: a lost connection is
    // dropped (the next call connects again), a refusal fails for good.
    bool Trouble(PgConnection* connection, const IoError& e, IoOperation operation, IoError* err) {
        // A lost connection is dropped and reported, and the next call dials again. A refusal or
        // any other failure here fails the object for good.
        if (connection->lost() || IsAway(e)) {
            lost_ = true;
            SetConnection(nullptr);
            return Report(e.Inside(operation, address_), err);
        }
        return Fail(e.Inside(operation, address_), err);
    }

    // Stamps the error with kUseLibrary and the address; Failure then replaces the operation.
    IoError Because(IoReason reason) const {
        IoError out = IoError::Because(reason);
        out.operation = IoOperation::kUseLibrary;
        out.path = address_;
        return out;
    }

    IoError Failure(IoOperation operation, IoReason reason) const {
        IoError out = Because(reason);
        out.operation = operation;
        return out;
    }

    // Always returns false so that callers can write `return Report(...)`.
    static bool Report(const IoError& what, IoError* err) {
        if (err != nullptr) *err = what;
        return false;
    }

    // Only the first lasting failure is stored and the connection is dropped; every later one
    // reports that first error.
    bool Fail(const IoError& what, IoError* err) {
        if (!failed_) {
            failed_ = true;
            error_ = what;
            SetConnection(nullptr);
        }
        return Report(error_, err);
    }

    std::string address_;
    // Null before the first connection, after a lost connection and after a lasting failure.
    std::unique_ptr<PgConnection> connection_;
    bool failed_ = false;
    bool lost_ = false;
    bool indexed_ = false;
    IoError error_;
    // Undo numbers whose rows this object may still bring back or release; each is also locked on
    // the server while connected.
    std::set<LibraryUndo> undos_;
    std::mutex connection_mutex_;
    // Both are atomic because Interrupt reads busy_ and sets interrupted_ from another thread.
    std::atomic<bool> busy_{false};
    std::atomic<bool> interrupted_{false};
    // Used only on the calling thread; it records that a Rows call stopped for an interrupt.
    bool interrupted_call_ = false;
};

// Does not connect; Open or the first call does.
PgRecordLibrary::PgRecordLibrary(std::string address)
    : impl_(std::make_unique<Impl>(std::move(address))) {}
PgRecordLibrary::~PgRecordLibrary() = default;

bool PgRecordLibrary::Open(LibraryOpening* opening, IoError* err) {
    return impl_->Open(opening, err);
}
bool PgRecordLibrary::RecordPages(std::span<const PageSightings> pages,
                                  std::vector<std::vector<bool>>* known, IoError* err) {
    return impl_->RecordPages(pages, known, err);
}
bool PgRecordLibrary::Lookup(const std::vector<std::string>& texts, std::vector<bool>* known,
                             IoError* err) {
    return impl_->Lookup(texts, known, err);
}
bool PgRecordLibrary::Import(const std::vector<ImportedRecord>& records, std::int64_t* added,
                             IoError* err) {
    return impl_->Import(records, added, err);
}
bool PgRecordLibrary::Count(const LibraryQuery& query, std::int64_t* count, IoError* err) {
    return impl_->Count(query, count, err);
}
bool PgRecordLibrary::Rows(const LibraryQuery& query, const PageStart& start, std::int64_t limit,
                           const std::function<bool(LibraryRow&&)>& each, IoError* err) {
    return impl_->Rows(query, start, limit, each, err);
}
bool PgRecordLibrary::Delete(const std::vector<std::int64_t>& ids, LibraryUndo* undo,
                             IoError* err) {
    return impl_->Delete(ids, undo, err);
}
bool PgRecordLibrary::Clear(LibraryUndo* undo, IoError* err) {
    return impl_->Clear(undo, err);
}
bool PgRecordLibrary::Undo(LibraryUndo undo, IoError* err) {
    return impl_->Undo(undo, err);
}
bool PgRecordLibrary::Release(LibraryUndo undo, IoError* err) {
    return impl_->Release(undo, err);
}
void PgRecordLibrary::Interrupt() {
    impl_->Interrupt();
}
bool PgRecordLibrary::failed() const {
    return impl_->failed();
}
const IoError& PgRecordLibrary::error() const {
    return impl_->error();
}
const std::string& PgRecordLibrary::name() const {
    return impl_->name();
}
bool PgRecordLibrary::lost() const {
    return impl_->lost();
}
bool PgRecordLibrary::searchIndexed() const {
    return impl_->searchIndexed();
}

}  // namespace quillmere
