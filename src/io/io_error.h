// The one error type of the io layer: what was being done (the operation), on
// which file or folder (the path, as given), the system's error number, and,
// where the number alone does not say it, why (the reason, with the values
// its sentence names: a size, an encoding, SQLite's account, the failure
// behind this one).
//
// A call that can fail takes an `IoError*` and fills it in when it fails,
// returning false (or a value that says it failed); a caller passes the error
// on as it came. Nobody above the io layer takes a message apart: the
// command-line tool prints Describe(), the English every message of
// quillmere-extract has always had, and the window says the same fields in
// its own language (gui/language/system_messages.h), the path as it came and
// the system's reason as the system gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere {

// What the io layer was doing: the head of a message, with the path where
// it names one ("Cannot create file "<path>"").
enum class IoOperation : std::uint8_t {
    kNone,  // the reason alone says it (a conversion, why a session is damaged)
    // Files and folders.
    kCreateFile,    // Cannot create file "<path>"
    kWriteFile,     // Cannot write file "<path>"
    kReadFile,      // <path> (a keyword file; a session of an earlier run)
    kCreateFolder,  // Cannot create folder "<path>"
    kDelete,        // Cannot delete "<path>"
    kRename,        // Cannot rename "<path>"
    // The session store.
    kCreateSessionStore,  // Cannot create the session store "<path>"
    kOpenSessionStore,    // Cannot open the session store "<path>"
    kLockSessionStore,    // Cannot lock the session store "<path>"
    kReadSessionStore,    // Cannot read the session store "<path>"
    kWriteSessionStore,   // Cannot write the session store "<path>"
    kDeleteSessionStore,  // Cannot delete the session store "<path>"
    kRenameSessionStore,  // Cannot rename the session store "<path>"
    kReadSessionJournal,  // Cannot read the session journal "<path>"
    kFindSessionFolder,   // No folder for the session store (with kNoHome)
    // The capture stream's file.
    kCreateCaptureFile,  // Cannot create the capture file in "<path>" (its folder)
    kWriteCaptureFile,   // Cannot write the capture file
    kReadCaptureFile,    // Cannot read the capture file
    kHoldPage,           // The capture stream cannot hold the page
    // The system.
    kWatchSignals,  // Cannot watch for signals
    // The record library.
    kCreateLibrary,         // Cannot create the record library "<path>"
    kOpenLibrary,           // Cannot open the record library "<path>"
    kLockLibrary,           // Cannot lock the record library "<path>"
    kReadLibrary,           // Cannot read the record library "<path>"
    kWriteLibrary,          // Cannot write the record library "<path>"
    kRenameDamagedLibrary,  // Cannot rename the damaged record library "<path>"
    kCreateLibraryFolder,   // cannot create folder "<path>" (behind kCreateLibrary)
    kFindLibraryFolder,     // No place for the record library (with kNoHome)
    kUseLibrary,  // The record library "<path>" ... (kBusy, kDamagedKeptAside, kNewerFormat)
};

// Why, where the system's error number alone does not say it. `texts` and
// `numbers` hold the values the reason's sentence names, in its order;
// `cause` the failure a reason is made of.
enum class IoReason : std::uint8_t {
    kSystem,  // the system's reason for system_error
    // SQLite's reason in its words (texts[0]), with sqlite_code when the words
    // are SQLite's own for that code, and the system's reason behind it in
    // brackets when a system call failed (system_error).
    kSqlite,
    kOther,          // texts[0], as it came (a consistency check's verdict)
    kScanStopped,    // texts[0]: what stopped a scan (an exception's message)
    kUnknown,        // unknown error (a scan stopped by something that is no exception)
    kFailure,        // the whole of `cause` (a failure inside this operation)
    kNoHome,         // (HOME is not set): the operation says what has no place
    kNotOpen,        // The capture file is not open
    kEndsEarly,      // it ends early
    kCutBackFailed,  // <cause's reason>; cutting it back failed: <system>
    // Saving a list.
    kTemporaryFile,  // cannot create the temporary file "<texts[0]>" in its folder: <system>
    kSocket,         // <system> (it is a socket)
    kNoReader,       // <system> (no process reads from it)
    // Keyword files and text conversion.
    kTooLong,        // the file is longer than <numbers[0]> MB
    kNotText,        // neither UTF-8 nor GBK text: <cause's reason>
    kNoForm,         // has no <texts[0]> form (or is not valid <texts[1]>)
    kNoExactForm,    // has no exact <texts[0]> form
    kNoConversion,   // cannot convert from <texts[0]> to <texts[1]>: <system>
    kNotLocaleText,  // is not valid text in the locale's encoding (<texts[0]>)
    // Why a session of an earlier run can't be read.
    kEmptyFile,   // the file is empty
    kNotSqlite,   // not an SQLite database
    kBadHeader,   // damaged database header (page size <numbers[0]>)
    kCutShort,    // the database is cut short (<n0> bytes, not a whole number of <n1>-byte pages)
    kCannotOpen,  // cannot be opened: <cause's reason>
    kUnknownVersion,       // unknown session store version <n0> (this program reads <n1>)
    kLacksTables,          // the session store lacks its tables[: <cause's reason>]
    kDamagedDatabase,      // damaged database: <cause's reason>
    kUnreadable,           // unreadable: <cause's reason>
    kPositionNotWhole,     // a position is not a whole number
    kPositionsOutOfOrder,  // positions out of order
    kLogUnreadable,        // nothing can be read from its write-ahead log (<cause's reason>)
    kLogMissing,           // it is missing
    kLogEmpty,             // it is empty
    kNotALog,              // <numbers[0]> bytes that are not a write-ahead log
    kNoWholeTransaction,   // no whole transaction in <numbers[0]> bytes
    kNotJournal,           // not a session journal (it does not start with "<texts[0]>")
    // The record library.
    kNothingToUndo,     // Nothing to undo in the record library "<path>"
    kInterrupted,       // Reading the record library "<path>" was interrupted
    kBusy,              // (kUseLibrary) is busy: <cause's reason>
    kDamagedKeptAside,  // (kUseLibrary) is damaged (<cause's reason>); it was kept aside ...
    kNewerFormat,       // (kUseLibrary) has format <n0>, newer than this Quillmere reads (<n1>) ...
    kNotRegularFile,    // not a regular file
    kReadOnlyFile,      // the file is read-only
    kNoSharedFiles,     // its folder does not take the files of a shared database
    kNewDamagedToo,     // the new library is damaged too: <cause's reason>
    kFolderNotWritable,   // <cause's reason>; the folder cannot be written: <system>
    kUnknownFormat,       // unknown format <numbers[0]>
    kDevelopmentFormat,   // format <n0>, made by a development version, which ... does not read
    kNotALibrary,         // not a record library (it holds other tables)
    kLibraryLacksTables,  // the record library lacks its tables
    kForeignTables,       // its tables are not a record library's: <cause's reason>
    // A database server (PostgreSQL).
    kPostgres,           // the server's or libpq's words (texts[0]) [(SQLSTATE texts[1])]
    kPasswordInAddress,  // the address holds a password; put it in ~/.pgpass, ...
    kConnectionLost,     // the server can't be reached: <texts[0]> (gone, or never found)
};

struct IoError {
    IoOperation operation = IoOperation::kNone;
    std::string path;
    int system_error = 0;  // errno; 0 when no system call failed
    IoReason reason = IoReason::kSystem;
    std::vector<std::string> texts;
    std::vector<std::int64_t> numbers;
    int sqlite_code = 0;  // with kSqlite: the primary result code whose words texts[0] are
    std::shared_ptr<const IoError> cause;

    // Something failed (a default IoError is no failure).
    bool failed() const {
        return operation != IoOperation::kNone || reason != IoReason::kSystem || system_error != 0;
    }
    explicit operator bool() const { return failed(); }

    // The message in English, as quillmere-extract prints it.
    std::string Describe() const;
    // The part of it after the operation ("Permission denied").
    std::string DescribeReason() const;

    // A failure of `operation` on `path` for the system's reason `error`.
    static IoError System(IoOperation operation, std::string path, int error);
    // A failure for `reason` alone, with the values its sentence names.
    static IoError Because(IoReason reason, std::vector<std::string> texts = {},
                           std::vector<std::int64_t> numbers = {});
    // This failure as the reason of `operation` on `path` (kFailure).
    IoError Inside(IoOperation operation, std::string path = {}) const;
    // `reason`, made of this failure (its cause).
    IoError As(IoReason reason) const;

    // The same fields, causes compared by what they hold.
    friend bool operator==(const IoError& a, const IoError& b);
};

// Describe(), for logs and test messages.
std::ostream& operator<<(std::ostream& os, const IoError& error);

}  // namespace quillmere
