// The io layer's failures in the window's language. Each failure is made by
// the io layer itself where a test can make it fail for real (and built from
// its fields where it can't, with the English the io layer gives it); in 中文
// it reads as the catalogue says, with its path, numbers and system reason as
// they came, and the English catalogue gives back the message exactly as the
// io layer words it (IoError::Describe, as quillmere-extract prints it).
#include "gui/language/system_messages.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gui/language/window_language.h"
#include "io/keyword_file.h"
#include "io/session/earlier_journal.h"
#include "io/session/earlier_sessions.h"
#include "io/text_file_save.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using quillmere::IoError;
using quillmere::IoOperation;
using quillmere::IoReason;

QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct Case {
    const char* name;
    // Makes the failure (through the io layer where it can) and the text
    // expected in 中文; no failure when it could not be made here. A failure
    // built from its fields also gives the English the io layer words it in.
    std::function<IoError(const QTemporaryDir& dir, QString* chinese, QString* english)> make;
    // Something of it is said in the catalogue's words (not only a path and
    // the system's reason).
    bool said = true;
};

IoError SaveError(const QString& path, const quillmere::WriteFunction& write = {}) {
    IoError err;
    EXPECT_FALSE(
        quillmere::SaveTextFile(QFile::encodeName(path).toStdString(), "x\r\n", &err, write));
    return err;
}

IoError KeywordError(const QString& path) {
    std::string text;
    IoError err;
    EXPECT_FALSE(quillmere::ReadKeywordFile(QFile::encodeName(path).toStdString(), &text, &err));
    return err;
}

// Why the session left in `folder` as `bytes` can't be read, named as the
// window names it: the session's path, then why.
IoError DamagedSession(const QString& folder, const QByteArray& bytes, QString* path) {
    *path = QDir(folder).filePath(QStringLiteral("session-00000000000000000001-1.sqlite"));
    if (!WriteFile(*path, bytes)) return {};
    const auto sessions = quillmere::ClaimEarlierSessions(QFile::encodeName(folder).toStdString());
    if (sessions.size() != 1 || sessions[0]->readable()) return {};
    return sessions[0]->why().Inside(IoOperation::kReadFile,
                                     QFile::encodeName(*path).toStdString());
}

// `reason` with the values of its sentence.
IoError Because(IoReason reason, std::vector<std::string> texts = {},
                std::vector<std::int64_t> numbers = {}) {
    return IoError::Because(reason, std::move(texts), std::move(numbers));
}

// `error` as what is wrong with the session at `path`.
IoError OfSession(const IoError& error, const char* path) {
    return error.Inside(IoOperation::kReadFile, path);
}

const Case kCases[] = {
    {"SaveOntoAFolder",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         *chinese = QStringLiteral("无法创建文件“%1”：%2").arg(dir.path(), Reason(EISDIR));
         return SaveError(dir.path());
     }},
    {"SaveIntoAMissingFolder",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         const QString path = dir.filePath(QStringLiteral("missing/%1 list.txt"));
         *chinese = QStringLiteral("无法创建文件“%1”：%2").arg(path, Reason(ENOENT));
         return SaveError(path);
     }},
    {"SaveOnAFullDisk",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         const QString path = dir.filePath(QStringLiteral("full.txt"));
         *chinese = QStringLiteral("无法写入文件“%1”：%2").arg(path, Reason(ENOSPC));
         return SaveError(path, [](int, const void*, std::size_t) -> ssize_t {
             errno = ENOSPC;
             return -1;
         });
     }},
    {"SaveOntoASocket",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         const QString path = dir.filePath(QStringLiteral("socket"));
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const QByteArray name = QFile::encodeName(path);
         std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
         const bool bound =
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         const IoError error = bound ? SaveError(path) : IoError();
         ::close(fd);
         *chinese =
             QStringLiteral("无法写入文件“%1”：%2（它是套接字）").arg(path, Reason(EOPNOTSUPP));
         return error;
     }},
    {"SaveBesideAFolderThatCannotBeWritten",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         IoError error = IoError::System(IoOperation::kCreateFile, "/s/list.txt", EACCES);
         error.reason = IoReason::kTemporaryFile;
         error.texts = {"/s/.list.txt.abcd1234"};
         *chinese = QStringLiteral(
                        "无法创建文件“/s/list.txt”：无法在其文件夹中创建临时文件“/s/"
                        ".list.txt.abcd1234”：%1（保存时先在同一文件夹中写入临时文件，再改名覆盖"
                        "原名，因此该文件夹必须可写）")
                        .arg(Reason(EACCES));
         *english = QStringLiteral(
                        "Cannot create file \"/s/list.txt\": cannot create the temporary file "
                        "\"/s/.list.txt.abcd1234\" in its folder: %1 (a save writes a temporary "
                        "file in the same folder and renames it over the name, so the folder must "
                        "be writable)")
                        .arg(Reason(EACCES));
         return error;
     }},
    {"KeywordFileTooLong",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         const QString path = dir.filePath(QStringLiteral("long.txt"));
         if (!WriteFile(path, QByteArray(16 * 1024 * 1024 + 1, 'a'))) return IoError();
         *chinese = QStringLiteral("%1：文件超过了 16 MB").arg(path);
         return KeywordError(path);
     }},
    {"KeywordFileOfNeitherEncoding",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         const QString path = dir.filePath(QStringLiteral("bytes.txt"));
         if (!WriteFile(path, "\xFF\xFE\xFD\x80")) return IoError();
         *chinese =
             QStringLiteral(
                 "%1：既不是 UTF-8 文本，也不是 GBK 文本：没有 UTF-8 形式（或者不是有效的 GBK）")
                 .arg(path);
         return KeywordError(path);
     }},
    {"KeywordFileMissing",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         // The path and the system's reason only: nothing to translate.
         const QString path = dir.filePath(QStringLiteral("none.txt"));
         *chinese = path + QStringLiteral(": ") + Reason(ENOENT);
         return KeywordError(path);
     },
     false},
    {"StoreUnderAFile",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         const QString file = dir.filePath(QStringLiteral("file"));
         if (!WriteFile(file, "x")) return IoError();
         const QString folder = file + QStringLiteral("/store");
         quillmere::SessionStore store(QFile::encodeName(folder).toStdString());
         quillmere::RowChange change;
         change.upserted.push_back(quillmere::StoredRow{1, "http://a.taobao.com", {}, {}, {}});
         IoError err;
         EXPECT_FALSE(store.Apply(change, &err));
         *chinese = QStringLiteral("无法创建文件夹“%1”：%2").arg(file, Reason(ENOTDIR));
         return err;
     }},
    {"StoreWithoutAFolder",
     [](const QTemporaryDir&, QString* chinese, QString*) {
         quillmere::SessionStore store("");
         quillmere::RowChange change;
         change.upserted.push_back(quillmere::StoredRow{1, "http://a.taobao.com", {}, {}, {}});
         IoError err;
         EXPECT_FALSE(store.Apply(change, &err));
         *chinese = QStringLiteral("会话存储没有文件夹（未设置 HOME）");
         return err;
     }},
    {"DamagedSessionNotADatabase",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         QString path;
         const IoError error = DamagedSession(dir.path(), "not a database at all", &path);
         *chinese = QStringLiteral("%1：不是 SQLite 数据库").arg(path);
         return error;
     }},
    {"DamagedSessionEmpty",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         QString path;
         const IoError error = DamagedSession(dir.path(), "", &path);
         *chinese = QStringLiteral("%1：文件是空的").arg(path);
         return error;
     }},
    {"DamagedSessionHeader",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         QByteArray header("SQLite format 3", 16);
         header += QByteArray("\x00\x03", 2) + QByteArray(82, '\0');
         QString path;
         const IoError error = DamagedSession(dir.path(), header, &path);
         *chinese = QStringLiteral("%1：数据库文件头已损坏（页大小 3）").arg(path);
         return error;
     }},
    {"DamagedSessionLostItsLog",
     [](const QTemporaryDir& dir, QString* chinese, QString*) {
         // A database of WAL mode whose tables, made in its log, are gone.
         const QString path = dir.filePath(QStringLiteral("session-00000000000000000001-1.sqlite"));
         sqlite3* db = nullptr;
         if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK ||
             sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) !=
                 SQLITE_OK) {
             sqlite3_close(db);
             return IoError();
         }
         sqlite3_close(db);
         const auto sessions =
             quillmere::ClaimEarlierSessions(QFile::encodeName(dir.path()).toStdString());
         if (sessions.size() != 1 || sessions[0]->readable()) return IoError();
         *chinese = QStringLiteral("%1：它的预写日志中读不出任何内容（日志不存在）").arg(path);
         return sessions[0]->why().Inside(IoOperation::kReadFile,
                                          QFile::encodeName(path).toStdString());
     }},
    // Failures a test can't provoke through the io layer, built from their fields.
    {"SessionLogEmpty",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese = QStringLiteral("/s/a.sqlite：它的预写日志中读不出任何内容（日志是空的）");
         *english = QStringLiteral(
             "/s/a.sqlite: nothing can be read from its write-ahead log (it is empty)");
         return OfSession(Because(IoReason::kLogEmpty).As(IoReason::kLogUnreadable), "/s/a.sqlite");
     }},
    {"SessionLogNotALog",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese =
             QStringLiteral("/s/a.sqlite：它的预写日志中读不出任何内容（20 字节，不是预写日志）");
         *english = QStringLiteral(
             "/s/a.sqlite: nothing can be read from its write-ahead log (20 "
             "bytes that are not a write-ahead log)");
         return OfSession(Because(IoReason::kNotALog, {}, {20}).As(IoReason::kLogUnreadable),
                          "/s/a.sqlite");
     }},
    {"SessionLogWithoutATransaction",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese = QStringLiteral(
             "/s/a.sqlite：它的预写日志中读不出任何内容（8032 字节中没有完整的事务）");
         *english = QStringLiteral(
             "/s/a.sqlite: nothing can be read from its write-ahead log (no "
             "whole transaction in 8032 bytes)");
         return OfSession(
             Because(IoReason::kNoWholeTransaction, {}, {8032}).As(IoReason::kLogUnreadable),
             "/s/a.sqlite");
     }},
    {"CaptureStreamFull",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese =
             QStringLiteral("采集流无法保存这一页：无法写入采集文件：%1").arg(Reason(ENOSPC));
         *english = QStringLiteral(
                        "The capture stream cannot hold the page: Cannot write the "
                        "capture file: ") +
                    Reason(ENOSPC);
         return IoError::System(IoOperation::kWriteCaptureFile, {}, ENOSPC)
             .Inside(IoOperation::kHoldPage);
     }},
    {"CaptureStreamCutBackFailed",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese =
             QStringLiteral("无法写入采集文件：%1；截回失败：%2").arg(Reason(ENOSPC), Reason(EIO));
         *english = QStringLiteral("Cannot write the capture file: %1; cutting it back failed: %2")
                        .arg(Reason(ENOSPC), Reason(EIO));
         IoError error =
             IoError::System(IoOperation::kNone, {}, ENOSPC).As(IoReason::kCutBackFailed);
         error.operation = IoOperation::kWriteCaptureFile;
         error.system_error = EIO;
         return error;
     }},
    {"CaptureStreamShort",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese = QStringLiteral("无法读取采集文件：文件提前结束了");
         *english = QStringLiteral("Cannot read the capture file: it ends early");
         IoError error = Because(IoReason::kEndsEarly);
         error.operation = IoOperation::kReadCaptureFile;
         return error;
     }},
    {"StoreFull",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese = QStringLiteral("无法写入会话存储“/s/a: b.sqlite”：数据库或磁盘已满（%1）")
                        .arg(Reason(ENOSPC));
         *english = QStringLiteral(
                        "Cannot write the session store \"/s/a: b.sqlite\": "
                        "database or disk is full (%1)")
                        .arg(Reason(ENOSPC));
         IoError error = Because(IoReason::kSqlite, {"database or disk is full"});
         error.sqlite_code = SQLITE_FULL;
         error.system_error = ENOSPC;
         error.operation = IoOperation::kWriteSessionStore;
         error.path = "/s/a: b.sqlite";
         return error;
     }},
    {"StoreWithSqliteWordsOfItsOwn",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         // Words SQLite has no code for stay as they came.
         *chinese = QStringLiteral("无法打开会话存储“/s/a.sqlite”：no such table: records");
         *english = QStringLiteral(
             "Cannot open the session store \"/s/a.sqlite\": no such table: records");
         IoError error = Because(IoReason::kSqlite, {"no such table: records"});
         error.operation = IoOperation::kOpenSessionStore;
         error.path = "/s/a.sqlite";
         return error;
     }},
    {"SessionOfAnotherVersion",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese = QStringLiteral("/s/a: b.sqlite：未知的会话存储版本 9（本程序读取版本 1）");
         *english = QStringLiteral(
             "/s/a: b.sqlite: unknown session store version 9 (this program reads 1)");
         return OfSession(Because(IoReason::kUnknownVersion, {}, {9, 1}), "/s/a: b.sqlite");
     }},
    {"SessionWithPositionsOutOfOrder",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese = QStringLiteral("/s/x.sqlite：数据库已损坏：位置的顺序错乱");
         *english = QStringLiteral("/s/x.sqlite: damaged database: positions out of order");
         return OfSession(Because(IoReason::kPositionsOutOfOrder).As(IoReason::kDamagedDatabase),
                          "/s/x.sqlite");
     }},
    {"OldJournalOfAnotherKind",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese = QStringLiteral("/s/x.journal：不是会话日志（开头不是“quillmere-journal 1”）");
         *english = QStringLiteral(
             "/s/x.journal: not a session journal (it does not start with \"quillmere-journal "
             "1\")");
         std::vector<std::string> records;
         return OfSession(quillmere::ReadJournal("something else", &records), "/s/x.journal");
     }},
    {"ScanStoppedByWordsOfItsOwn",
     [](const QTemporaryDir&, QString* chinese, QString* english) {
         *chinese = QStringLiteral("Something else: it went wrong");
         *english = *chinese;
         return Because(IoReason::kScanStopped, {"Something else: it went wrong"});
     },
     false},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SystemMessagesTest : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { SetUiLanguage(UiLanguage::Chinese); }
};

TEST_P(SystemMessagesTest, SaidInChineseAndGivenBackInEnglish) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString chinese;
    QString english;
    const IoError error = GetParam().make(dir, &chinese, &english);
    ASSERT_TRUE(error.failed()) << "the io layer made no failure here";
    const QString message = FromBytes(error.Describe());
    if (!english.isEmpty()) {
        EXPECT_EQ(message, english);
    }

    SetUiLanguage(UiLanguage::Chinese);
    EXPECT_EQ(SystemMessages::text(error), chinese) << message.toStdString();
    // What the io layer words in English is all said; only the pieces that
    // came as they are (paths, numbers, the system's reason) may stay.
    if (GetParam().said) {
        EXPECT_NE(SystemMessages::text(error), message);
    }

    SetUiLanguage(UiLanguage::English);
    EXPECT_EQ(SystemMessages::text(error), message);
}

INSTANTIATE_TEST_SUITE_P(Messages, SystemMessagesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every reason under every operation (the record library's too, which the
// window does not show yet), with values and a cause where its sentence names
// them: the English catalogue gives back the io layer's words exactly, and the
// 中文 differs from them wherever the catalogue has words of its own.
TEST_F(SystemMessagesTest, EveryOperationAndReasonIsGivenBackInEnglish) {
    const IoError cause = IoError::System(IoOperation::kNone, {}, ENOSPC);
    for (int op = 0; op <= static_cast<int>(IoOperation::kUseLibrary); ++op) {
        for (int why = 0; why <= static_cast<int>(IoReason::kForeignTables); ++why) {
            const auto operation = static_cast<IoOperation>(op);
            const auto reason = static_cast<IoReason>(why);
            // "(HOME is not set)" goes with the operations that look for a folder, and only it.
            const bool looks = operation == IoOperation::kFindSessionFolder ||
                               operation == IoOperation::kFindLibraryFolder;
            if (looks != (reason == IoReason::kNoHome)) continue;
            IoError error = cause.As(reason);
            error.operation = operation;
            error.path = "/s/a: b.sqlite";
            error.system_error = EACCES;
            error.texts = {"UTF-8", "GBK"};
            error.numbers = {9, 2};
            if (reason == IoReason::kSqlite) {
                error.texts = {"database or disk is full"};
                error.sqlite_code = SQLITE_FULL;
            }
            const QString message = FromBytes(error.Describe());
            SCOPED_TRACE(message.toStdString());
            SetUiLanguage(UiLanguage::English);
            EXPECT_EQ(SystemMessages::text(error), message);
            SetUiLanguage(UiLanguage::Chinese);
            const QString chinese = SystemMessages::text(error);
            EXPECT_FALSE(chinese.isEmpty());
            EXPECT_TRUE(chinese.contains(QStringLiteral("/s/a: b.sqlite")) ||
                        !message.contains(QStringLiteral("/s/a: b.sqlite")))
                << chinese.toStdString();
        }
    }
}

}  // namespace
