/*
 * Turns an IoError into one sentence in the window's language, in two layers. reason() words the
 * cause from the IoReason and fills the catalogue sentence with the error's texts, numbers, path,
 * the strerror words of its errno, or the full text of its nested cause. text() then wraps that
 * reason in a sentence that names the operation and usually the path. A nested cause is worded by
 * calling text() on it, so a chain of failures becomes one sentence inside another. A reason or an
 * operation that the switches do not match falls back to the error's own DescribeReason() or
 * Describe() bytes.
 */
#include "gui/language/system_messages.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace {

using quillmere::IoError;
using quillmere::IoOperation;
using quillmere::IoReason;

// Decodes as UTF-8 with the string's own size, so a text holding an embedded NUL is kept whole
// rather than cut at the NUL.
QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The system's reason as the system gives it.
QString SystemReason(int error) {
    // strerror's bytes are decoded with the locale's 8-bit codec, not UTF-8, since the C library
    // words them in the locale's encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

// An index past the texts the error carries gives an empty string rather than failing, so a
// sentence whose error has too few texts still comes out, with that gap left blank.
QString Text(const IoError& error, std::size_t i) {
    return i < error.texts.size() ? FromBytes(error.texts[i]) : QString();
}

// A missing number reads as 0; for example, kTooLong with no numbers gives "文件超过了 0 MB".
qint64 Number(const IoError& error, std::size_t i) {
    return i < error.numbers.size() ? static_cast<qint64>(error.numbers[i]) : 0;
}

// SQLite's words for its result code in the window's language; empty for a
// code whose words are not in the catalogue.
QString SqliteWords(int code) {
    // Only these eight primary codes are worded. An extended result code such as SQLITE_IOERR_READ
    // is not equal to SQLITE_IOERR, so it reaches default and is left to SQLite's own text.
    switch (code) {
        case SQLITE_NOMEM:
            return SystemMessages::tr("内存不足");
        case SQLITE_CANTOPEN:
            return SystemMessages::tr("无法打开数据库文件");
        case SQLITE_FULL:
            return SystemMessages::tr("数据库或磁盘已满");
        case SQLITE_IOERR:
            return SystemMessages::tr("磁盘读写错误");
        case SQLITE_READONLY:
            return SystemMessages::tr("试图写入只读的数据库");
        case SQLITE_BUSY:
            return SystemMessages::tr("数据库已被锁定");
        case SQLITE_NOTADB:
            return SystemMessages::tr("文件不是数据库");
        case SQLITE_CORRUPT:
            return SystemMessages::tr("数据库文件的格式已损坏");
        default:
            return {};
    }
}

// SQLite's reason: its words said where the catalogue knows them, with the
// system's reason behind them; otherwise as SQLite gave them.
QString SqliteReason(const IoError& error) {
    // A code of 0 skips the lookup entirely. Without catalogue words, the reason is SQLite's
    // description as it came, and the system's reason is not added.
    const QString said = error.sqlite_code != 0 ? SqliteWords(error.sqlite_code) : QString();
    if (said.isEmpty()) return FromBytes(error.DescribeReason());
    if (error.system_error == 0) return said;
    // With both words and an errno, for example SQLITE_FULL with a disk-full errno, this gives
    // "数据库或磁盘已满（<strerror text>）". The pattern goes through tr so that a catalogue can choose its
    // own brackets.
    return SystemMessages::tr("%1（%2）").arg(said, SystemReason(error.system_error));
}

}  // namespace

QString SystemMessages::reason(const IoError& error) {
    // Both the system's reason and the cause's text are built up front for every case, even for
    // the cases that use neither; an errno of 0 or a null cause gives an empty string.
    const QString system = error.system_error != 0 ? SystemReason(error.system_error) : QString();
    const QString because = error.cause != nullptr ? text(*error.cause) : QString();
    // The multi-argument arg() overloads take only strings, so numbers that share one arg() call
    // are turned into decimal text here first. A single number goes to arg() directly.
    const auto number = [&error](std::size_t i) { return QString::number(Number(error, i)); };
    switch (error.reason) {
        case IoReason::kSystem:
            // kSystem is the strerror text alone; it is empty when system_error is 0.
            return system;
        case IoReason::kSqlite:
            return SqliteReason(error);
        case IoReason::kOther:
        case IoReason::kScanStopped:
            // These two reasons carry their wording in texts[0] and pass it through as it came,
            // untranslated.
            return Text(error, 0);
        case IoReason::kUnknown:
            return tr("未知错误");
        case IoReason::kFailure:
            // kFailure is the cause's full sentence; it is empty when there is no cause.
            return because;
        case IoReason::kNoHome:
            // The same reason is worded by what was being located: the library folder, or
            // otherwise the session store's folder.
            return error.operation == IoOperation::kFindLibraryFolder
                       ? tr("记录库没有存放的位置（未设置 HOME）")
                       : tr("会话存储没有文件夹（未设置 HOME）");
        case IoReason::kNotOpen:
            return tr("采集文件没有打开");
        case IoReason::kEndsEarly:
            return tr("文件提前结束了");
        case IoReason::kCutBackFailed:
            // The cause is the first failure, and the errno is that of the cut-back attempt that
            // failed after it.
            return tr("%1；截回失败：%2").arg(because, system);
        case IoReason::kTemporaryFile: {
            const int e = error.system_error;
            // Permission and read-only errnos get a longer sentence. It explains that saving first
            // writes a temporary file beside the original and then renames it over the original,
            // so the folder itself must be writable. Any other errno gets the short form below.
            if (e == EACCES || e == EPERM || e == EROFS) {
                return tr("无法在其文件夹中创建临时文件“%1”：%2（保存时先在同一文件夹中写入临时"
                          "文件，再改名覆盖原名，因此该文件夹必须可写）")
                    .arg(Text(error, 0), system);
            }
            return tr("无法在其文件夹中创建临时文件“%1”：%2").arg(Text(error, 0), system);
        }
        case IoReason::kSocket:
            return tr("%1（它是套接字）").arg(system);
        case IoReason::kNoReader:
            return tr("%1（没有进程读取它）").arg(system);
        case IoReason::kTooLong:
            // numbers[0] is the limit, given in MB.
            return tr("文件超过了 %1 MB").arg(Number(error, 0));
        case IoReason::kNotText:
            return tr("既不是 UTF-8 文本，也不是 GBK 文本：%1").arg(because);
        case IoReason::kNoForm:
            return tr("没有 %1 形式（或者不是有效的 %2）").arg(Text(error, 0), Text(error, 1));
        case IoReason::kNoExactForm:
            return tr("没有确切的 %1 形式").arg(Text(error, 0));
        case IoReason::kNoConversion:
            return tr("无法从 %1 转换为 %2：%3").arg(Text(error, 0), Text(error, 1), system);
        case IoReason::kNotLocaleText:
            return tr("不是区域设置所用编码（%1）的有效文本").arg(Text(error, 0));
        case IoReason::kEmptyFile:
            return tr("文件是空的");
        case IoReason::kNotSqlite:
            return tr("不是 SQLite 数据库");
        case IoReason::kBadHeader:
            return tr("数据库文件头已损坏（页大小 %1）").arg(Number(error, 0));
        case IoReason::kCutShort:
            // numbers[0] is the file's size in bytes and numbers[1] is the page size it should be
            // a multiple of.
            return tr("数据库被截短了（%1 字节，不是 %2 字节页的整数倍）")
                .arg(number(0), number(1));
        case IoReason::kCannotOpen:
            return tr("无法打开：%1").arg(because);
        case IoReason::kUnknownVersion:
            return tr("未知的会话存储版本 %1（本程序读取版本 %2）").arg(number(0), number(1));
        case IoReason::kLacksTables:
            // With no cause, the trailing colon and detail are dropped rather than left empty.
            return error.cause != nullptr ? tr("会话存储缺少它的数据表：%1").arg(because)
                                          : tr("会话存储缺少它的数据表");
        case IoReason::kDamagedDatabase:
            return tr("数据库已损坏：%1").arg(because);
        case IoReason::kUnreadable:
            return tr("无法读取：%1").arg(because);
        case IoReason::kPositionNotWhole:
            return tr("有一个位置不是整数");
        case IoReason::kPositionsOutOfOrder:
            return tr("位置的顺序错乱");
        case IoReason::kLogUnreadable:
            return tr("它的预写日志中读不出任何内容（%1）").arg(because);
        case IoReason::kLogMissing:
            return tr("日志不存在");
        case IoReason::kLogEmpty:
            return tr("日志是空的");
        case IoReason::kNotALog:
            return tr("%1 字节，不是预写日志").arg(Number(error, 0));
        case IoReason::kNoWholeTransaction:
            return tr("%1 字节中没有完整的事务").arg(Number(error, 0));
        case IoReason::kNotJournal:
            return tr("不是会话日志（开头不是“%1”）").arg(Text(error, 0));
        case IoReason::kNothingToUndo:
            return tr("记录库“%1”中没有可撤销的操作").arg(FromBytes(error.path));
        case IoReason::kInterrupted:
            return tr("读取记录库“%1”时被中断了").arg(FromBytes(error.path));
        case IoReason::kBusy:
            return tr("正忙：%1").arg(because);
        case IoReason::kDamagedKeptAside:
            return tr("已损坏（%1）；已将它另存，并新建了一个").arg(because);
        case IoReason::kNewerFormat:
            return tr("的格式为 %1，比本程序能读取的格式（%2）新；已保持原样")
                .arg(number(0), number(1));
        case IoReason::kNotRegularFile:
            return tr("不是普通文件");
        case IoReason::kReadOnlyFile:
            return tr("文件是只读的");
        case IoReason::kNoSharedFiles:
            return tr("它的文件夹无法存放共享数据库的文件");
        case IoReason::kNewDamagedToo:
            return tr("新建的记录库也已损坏：%1").arg(because);
        case IoReason::kFolderNotWritable:
            return tr("%1；无法写入文件夹：%2").arg(because, system);
        case IoReason::kUnknownFormat:
            return tr("未知的格式 %1").arg(Number(error, 0));
        case IoReason::kDevelopmentFormat:
            return tr("格式 %1，由开发中的版本创建，本程序不读取").arg(Number(error, 0));
        case IoReason::kNotALibrary:
            return tr("不是记录库（其中有别的数据表）");
        case IoReason::kLibraryLacksTables:
            return tr("记录库缺少它的数据表");
        case IoReason::kForeignTables:
            return tr("它的数据表不是记录库的：%1").arg(because);
        case IoReason::kPostgres:
            // The SQLSTATE is added only when texts[1] exists and is not empty; otherwise the
            // server's message, texts[0], stands alone.
            return error.texts.size() > 1 && !error.texts[1].empty()
                       ? tr("%1（SQLSTATE %2）").arg(Text(error, 0), Text(error, 1))
                       : Text(error, 0);
        case IoReason::kPasswordInAddress:
            return tr("地址中含有密码；请把密码放在 ~/.pgpass、PGPASSWORD 或服务文件中");
        case IoReason::kConnectionLost:
            return tr("无法连接到服务器：%1").arg(Text(error, 0));
    }
    // Reached only by a reason value that matches none of the cases above.
    return FromBytes(error.DescribeReason());
}

QString SystemMessages::text(const IoError& error) {
    // The reason is always built first, even for the operations below that ignore both it and the
    // path.
    const QString path = FromBytes(error.path);
    const QString why = reason(error);
    // Reasons that are whole sentences.
    switch (error.reason) {
        case IoReason::kNotOpen:
        case IoReason::kNothingToUndo:
        case IoReason::kInterrupted:
        case IoReason::kNoHome:
            return why;
        default:
            break;
    }
    switch (error.operation) {
        case IoOperation::kNone:
            return why;
        case IoOperation::kCreateFile:
            return tr("无法创建文件“%1”：%2").arg(path, why);
        case IoOperation::kWriteFile:
            return tr("无法写入文件“%1”：%2").arg(path, why);
        case IoOperation::kReadFile:
            // The path and the system's reason alone hold nothing of the
            // catalogue: they stay as they came.
            if (error.reason == IoReason::kSystem) return path + QStringLiteral(": ") + why;
            return tr("%1：%2").arg(path, why);
        case IoOperation::kCreateFolder:
            return tr("无法创建文件夹“%1”：%2").arg(path, why);
        case IoOperation::kDelete:
            return tr("无法删除“%1”：%2").arg(path, why);
        case IoOperation::kRename:
            return tr("无法重命名“%1”：%2").arg(path, why);
        case IoOperation::kCreateSessionStore:
            return tr("无法创建会话存储“%1”：%2").arg(path, why);
        case IoOperation::kOpenSessionStore:
            return tr("无法打开会话存储“%1”：%2").arg(path, why);
        case IoOperation::kLockSessionStore:
            return tr("无法锁定会话存储“%1”：%2").arg(path, why);
        case IoOperation::kReadSessionStore:
            return tr("无法读取会话存储“%1”：%2").arg(path, why);
        case IoOperation::kWriteSessionStore:
            return tr("无法写入会话存储“%1”：%2").arg(path, why);
        case IoOperation::kDeleteSessionStore:
            return tr("无法删除会话存储“%1”：%2").arg(path, why);
        case IoOperation::kRenameSessionStore:
            return tr("无法重命名会话存储“%1”：%2").arg(path, why);
        case IoOperation::kReadSessionJournal:
            return tr("无法读取会话日志“%1”：%2").arg(path, why);
        case IoOperation::kFindSessionFolder:
            // A fixed sentence that uses neither path nor reason; it matches kNoHome's wording for
            // the session store.
            return tr("会话存储没有文件夹（未设置 HOME）");
        case IoOperation::kCreateCaptureFile:
            return tr("无法在“%1”中创建采集文件：%2").arg(path, why);
        case IoOperation::kWriteCaptureFile:
            return tr("无法写入采集文件：%1").arg(why);
        case IoOperation::kReadCaptureFile:
            return tr("无法读取采集文件：%1").arg(why);
        case IoOperation::kHoldPage:
            return tr("采集流无法保存这一页：%1").arg(why);
        case IoOperation::kWatchSignals:
            return tr("无法监视信号：%1").arg(why);
        case IoOperation::kCreateLibrary:
            return tr("无法创建记录库“%1”：%2").arg(path, why);
        case IoOperation::kOpenLibrary:
            return tr("无法打开记录库“%1”：%2").arg(path, why);
        case IoOperation::kLockLibrary:
            return tr("无法锁定记录库“%1”：%2").arg(path, why);
        case IoOperation::kReadLibrary:
            return tr("无法读取记录库“%1”：%2").arg(path, why);
        case IoOperation::kWriteLibrary:
            return tr("无法写入记录库“%1”：%2").arg(path, why);
        case IoOperation::kRenameDamagedLibrary:
            return tr("无法重命名已损坏的记录库“%1”：%2").arg(path, why);
        case IoOperation::kCreateLibraryFolder:
            // The second argument gives this sentence its own catalogue entry, apart from
            // kCreateFolder's identical source text, so a catalogue can word the two differently.
            return tr("无法创建文件夹“%1”：%2", "inside another message").arg(path, why);
        case IoOperation::kFindLibraryFolder:
            return tr("记录库没有存放的位置（未设置 HOME）");
        // Path and reason are joined with no separator, so the reason's sentence follows the
        // quoted name directly.
        case IoOperation::kUseLibrary:
            // "记录库“<path>”正忙：…"
            return tr("记录库“%1”%2").arg(path, why);
    }
    // Reached only by an operation value that matches none of the cases above.
    return FromBytes(error.Describe());
}
