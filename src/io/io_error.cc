#include "io/io_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere {
namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The head of a message of `operation` on `path`; empty for kNone.
std::string Head(IoOperation operation, const std::string& path) {
    switch (operation) {
        case IoOperation::kNone:
            return {};
        case IoOperation::kCreateFile:
            return "Cannot create file " + Quoted(path);
        case IoOperation::kWriteFile:
            return "Cannot write file " + Quoted(path);
        case IoOperation::kReadFile:
            return path;
        case IoOperation::kCreateFolder:
            return "Cannot create folder " + Quoted(path);
        case IoOperation::kDelete:
            return "Cannot delete " + Quoted(path);
        case IoOperation::kRename:
            return "Cannot rename " + Quoted(path);
        case IoOperation::kCreateSessionStore:
            return "Cannot create the session store " + Quoted(path);
        case IoOperation::kOpenSessionStore:
            return "Cannot open the session store " + Quoted(path);
        case IoOperation::kLockSessionStore:
            return "Cannot lock the session store " + Quoted(path);
        case IoOperation::kReadSessionStore:
            return "Cannot read the session store " + Quoted(path);
        case IoOperation::kWriteSessionStore:
            return "Cannot write the session store " + Quoted(path);
        case IoOperation::kDeleteSessionStore:
            return "Cannot delete the session store " + Quoted(path);
        case IoOperation::kRenameSessionStore:
            return "Cannot rename the session store " + Quoted(path);
        case IoOperation::kReadSessionJournal:
            return "Cannot read the session journal " + Quoted(path);
        case IoOperation::kFindSessionFolder:
            return "No folder for the session store";
        case IoOperation::kCreateCaptureFile:
            return "Cannot create the capture file in " + Quoted(path);
        case IoOperation::kWriteCaptureFile:
            return "Cannot write the capture file";
        case IoOperation::kReadCaptureFile:
            return "Cannot read the capture file";
        case IoOperation::kHoldPage:
            return "The capture stream cannot hold the page";
        case IoOperation::kWatchSignals:
            return "Cannot watch for signals";
        case IoOperation::kCreateLibrary:
            return "Cannot create the record library " + Quoted(path);
        case IoOperation::kOpenLibrary:
            return "Cannot open the record library " + Quoted(path);
        case IoOperation::kLockLibrary:
            return "Cannot lock the record library " + Quoted(path);
        case IoOperation::kReadLibrary:
            return "Cannot read the record library " + Quoted(path);
        case IoOperation::kWriteLibrary:
            return "Cannot write the record library " + Quoted(path);
        case IoOperation::kRenameDamagedLibrary:
            return "Cannot rename the damaged record library " + Quoted(path);
        case IoOperation::kCreateLibraryFolder:
            return "cannot create folder " + Quoted(path);
        case IoOperation::kFindLibraryFolder:
            return "No place for the record library";
        case IoOperation::kUseLibrary:
            return "The record library " + Quoted(path);
    }
    return {};
}

}  // namespace

std::string IoError::DescribeReason() const {
    const std::string system = system_error != 0 ? std::strerror(system_error) : "";
    const auto text = [this](std::size_t i) { return i < texts.size() ? texts[i] : std::string(); };
    const auto number = [this](std::size_t i) {
        return std::to_string(i < numbers.size() ? numbers[i] : 0);
    };
    const std::string because = cause != nullptr ? cause->Describe() : std::string();
    switch (reason) {
        case IoReason::kSystem:
            return system;
        case IoReason::kSqlite:
            return system_error != 0 ? text(0) + " (" + system + ")" : text(0);
        case IoReason::kOther:
        case IoReason::kScanStopped:
            return text(0);
        case IoReason::kUnknown:
            return "unknown error";
        case IoReason::kFailure:
            return because;
        case IoReason::kNoHome:
            return "(HOME is not set)";
        case IoReason::kNotOpen:
            return "The capture file is not open";
        case IoReason::kEndsEarly:
            return "it ends early";
        case IoReason::kCutBackFailed:
            return because + "; cutting it back failed: " + system;
        case IoReason::kTemporaryFile: {
            std::string out =
                "cannot create the temporary file " + Quoted(text(0)) + " in its folder: " + system;
            if (system_error == EACCES || system_error == EPERM || system_error == EROFS) {
                out +=
                    " (a save writes a temporary file in the same folder and renames it over the "
                    "name, so the folder must be writable)";
            }
            return out;
        }
        case IoReason::kSocket:
            return system + " (it is a socket)";
        case IoReason::kNoReader:
            return system + " (no process reads from it)";
        case IoReason::kTooLong:
            return "the file is longer than " + number(0) + " MB";
        case IoReason::kNotText:
            return "neither UTF-8 nor GBK text: " + because;
        case IoReason::kNoForm:
            return "has no " + text(0) + " form (or is not valid " + text(1) + ")";
        case IoReason::kNoExactForm:
            return "has no exact " + text(0) + " form";
        case IoReason::kNoConversion:
            return "cannot convert from " + text(0) + " to " + text(1) + ": " + system;
        case IoReason::kNotLocaleText:
            return "is not valid text in the locale's encoding (" + text(0) + ")";
        case IoReason::kEmptyFile:
            return "the file is empty";
        case IoReason::kNotSqlite:
            return "not an SQLite database";
        case IoReason::kBadHeader:
            return "damaged database header (page size " + number(0) + ")";
        case IoReason::kCutShort:
            return "the database is cut short (" + number(0) + " bytes, not a whole number of " +
                   number(1) + "-byte pages)";
        case IoReason::kCannotOpen:
            return "cannot be opened: " + because;
        case IoReason::kUnknownVersion:
            return "unknown session store version " + number(0) + " (this program reads " +
                   number(1) + ")";
        case IoReason::kLacksTables:
            return cause != nullptr ? "the session store lacks its tables: " + because
                                    : "the session store lacks its tables";
        case IoReason::kDamagedDatabase:
            return "damaged database: " + because;
        case IoReason::kUnreadable:
            return "unreadable: " + because;
        case IoReason::kPositionNotWhole:
            return "a position is not a whole number";
        case IoReason::kPositionsOutOfOrder:
            return "positions out of order";
        case IoReason::kLogUnreadable:
            return "nothing can be read from its write-ahead log (" + because + ")";
        case IoReason::kLogMissing:
            return "it is missing";
        case IoReason::kLogEmpty:
            return "it is empty";
        case IoReason::kNotALog:
            return number(0) + " bytes that are not a write-ahead log";
        case IoReason::kNoWholeTransaction:
            return "no whole transaction in " + number(0) + " bytes";
        case IoReason::kNotJournal:
            return "not a session journal (it does not start with " + Quoted(text(0)) + ")";
        case IoReason::kNothingToUndo:
            return "Nothing to undo in the record library " + Quoted(path);
        case IoReason::kInterrupted:
            return "Reading the record library " + Quoted(path) + " was interrupted";
        case IoReason::kBusy:
            return "is busy: " + because;
        case IoReason::kDamagedKeptAside:
            return "is damaged (" + because + "); it was kept aside and a new one made";
        case IoReason::kNewerFormat:
            return "has format " + number(0) + ", newer than this Quillmere reads (" + number(1) +
                   "); it is left as it is";
        case IoReason::kNotRegularFile:
            return "not a regular file";
        case IoReason::kReadOnlyFile:
            return "the file is read-only";
        case IoReason::kNoSharedFiles:
            return "its folder does not take the files of a shared database";
        case IoReason::kNewDamagedToo:
            return "the new library is damaged too: " + because;
        case IoReason::kFolderNotWritable:
            return because + "; the folder cannot be written: " + system;
        case IoReason::kUnknownFormat:
            return "unknown format " + number(0);
        case IoReason::kDevelopmentFormat:
            return "format " + number(0) +
                   ", made by a development version, which this Quillmere does not read";
        case IoReason::kNotALibrary:
            return "not a record library (it holds other tables)";
        case IoReason::kLibraryLacksTables:
            return "the record library lacks its tables";
        case IoReason::kForeignTables:
            return "its tables are not a record library's: " + because;
        case IoReason::kPostgres:
            return texts.size() > 1 && !texts[1].empty() ? text(0) + " (SQLSTATE " + text(1) + ")"
                                                         : text(0);
        case IoReason::kPasswordInAddress:
            return "the address holds a password; put it in ~/.pgpass, PGPASSWORD or a "
                   "service file instead";
        case IoReason::kConnectionLost:
            return "the server can't be reached: " + text(0);
    }
    return system;
}

std::string IoError::Describe() const {
    const std::string why = DescribeReason();
    switch (reason) {
        // Reasons that are whole sentences.
        case IoReason::kNotOpen:
        case IoReason::kNothingToUndo:
        case IoReason::kInterrupted:
            return why;
        case IoReason::kNoHome:
            return Head(operation, path) + " " + why;
        default:
            break;
    }
    if (operation == IoOperation::kNone) return why;
    // "The record library "<path>" is busy: ..."
    if (operation == IoOperation::kUseLibrary) return Head(operation, path) + " " + why;
    return Head(operation, path) + ": " + why;
}

IoError IoError::System(IoOperation operation, std::string path, int error) {
    IoError out;
    out.operation = operation;
    out.path = std::move(path);
    out.system_error = error;
    return out;
}

IoError IoError::Because(IoReason reason, std::vector<std::string> texts,
                         std::vector<std::int64_t> numbers) {
    IoError out;
    out.reason = reason;
    out.texts = std::move(texts);
    out.numbers = std::move(numbers);
    return out;
}

IoError IoError::Inside(IoOperation operation, std::string path) const {
    IoError out;
    out.operation = operation;
    out.path = std::move(path);
    out.reason = IoReason::kFailure;
    out.cause = std::make_shared<const IoError>(*this);
    return out;
}

bool operator==(const IoError& a, const IoError& b) {
    if (a.operation != b.operation || a.path != b.path || a.system_error != b.system_error ||
        a.reason != b.reason || a.texts != b.texts || a.numbers != b.numbers ||
        a.sqlite_code != b.sqlite_code || (a.cause == nullptr) != (b.cause == nullptr)) {
        return false;
    }
    return a.cause == nullptr || *a.cause == *b.cause;
}

std::ostream& operator<<(std::ostream& os, const IoError& error) {
    return os << error.Describe();
}

IoError IoError::As(IoReason reason) const {
    IoError out;
    out.reason = reason;
    out.cause = std::make_shared<const IoError>(*this);
    return out;
}

}  // namespace quillmere
