// The io layer's messages in the window's language. Each message is made by
// the io layer itself where a test can make it fail for real (and written out
// where it can't); in 中文 it reads as the catalogue says, with its path,
// numbers and system reason as they came, and the English catalogue gives
// back the message exactly as the io layer worded it.
#include "gui/language/system_messages.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gui/language/window_language.h"
#include "io/keyword_file.h"
#include "io/session/earlier_sessions.h"
#include "io/text_file_save.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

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
    // Makes the message (through the io layer where it can) and the text
    // expected in 中文; empty when the message could not be made here.
    std::function<QString(const QTemporaryDir& dir, QString* chinese)> make;
    // Something of it is said in the catalogue's words (not only a path and
    // the system's reason).
    bool said = true;
};

QString SaveError(const QString& path, const quillmere::WriteFunction& write = {}) {
    std::string err;
    EXPECT_FALSE(
        quillmere::SaveTextFile(QFile::encodeName(path).toStdString(), "x\r\n", &err, write));
    return FromBytes(err);
}

QString KeywordError(const QString& path) {
    std::string text, err;
    EXPECT_FALSE(quillmere::ReadKeywordFile(QFile::encodeName(path).toStdString(), &text, &err));
    return FromBytes(err);
}

// Why the session left in `folder` as `bytes` can't be read, named as the
// window names it: "<path>: <why>".
QString DamagedSession(const QString& folder, const QByteArray& bytes, QString* path) {
    *path = QDir(folder).filePath(QStringLiteral("session-00000000000000000001-1.sqlite"));
    if (!WriteFile(*path, bytes)) return QString();
    const auto sessions = quillmere::ClaimEarlierSessions(QFile::encodeName(folder).toStdString());
    if (sessions.size() != 1 || sessions[0]->readable()) return QString();
    return *path + QStringLiteral(": ") + FromBytes(sessions[0]->why());
}

const Case kCases[] = {
    {"SaveOntoAFolder",
     [](const QTemporaryDir& dir, QString* chinese) {
         *chinese = QStringLiteral("无法创建文件“%1”：%2").arg(dir.path(), Reason(EISDIR));
         return SaveError(dir.path());
     }},
    {"SaveIntoAMissingFolder",
     [](const QTemporaryDir& dir, QString* chinese) {
         const QString path = dir.filePath(QStringLiteral("missing/%1 list.txt"));
         *chinese = QStringLiteral("无法创建文件“%1”：%2").arg(path, Reason(ENOENT));
         return SaveError(path);
     }},
    {"SaveOnAFullDisk",
     [](const QTemporaryDir& dir, QString* chinese) {
         const QString path = dir.filePath(QStringLiteral("full.txt"));
         *chinese = QStringLiteral("无法写入文件“%1”：%2").arg(path, Reason(ENOSPC));
         return SaveError(path, [](int, const void*, std::size_t) -> ssize_t {
             errno = ENOSPC;
             return -1;
         });
     }},
    {"SaveOntoASocket",
     [](const QTemporaryDir& dir, QString* chinese) {
         const QString path = dir.filePath(QStringLiteral("socket"));
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const QByteArray name = QFile::encodeName(path);
         std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
         const bool bound =
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         const QString message = bound ? SaveError(path) : QString();
         ::close(fd);
         *chinese =
             QStringLiteral("无法写入文件“%1”：%2（它是套接字）").arg(path, Reason(EOPNOTSUPP));
         return message;
     }},
    {"KeywordFileTooLong",
     [](const QTemporaryDir& dir, QString* chinese) {
         const QString path = dir.filePath(QStringLiteral("long.txt"));
         if (!WriteFile(path, QByteArray(16 * 1024 * 1024 + 1, 'a'))) return QString();
         *chinese = QStringLiteral("%1：文件超过了 16 MB").arg(path);
         return KeywordError(path);
     }},
    {"KeywordFileOfNeitherEncoding",
     [](const QTemporaryDir& dir, QString* chinese) {
         const QString path = dir.filePath(QStringLiteral("bytes.txt"));
         if (!WriteFile(path, "\xFF\xFE\xFD\x80")) return QString();
         *chinese =
             QStringLiteral(
                 "%1：既不是 UTF-8 文本，也不是 GBK 文本：没有 UTF-8 形式（或者不是有效的 GBK）")
                 .arg(path);
         return KeywordError(path);
     }},
    {"KeywordFileMissing",
     [](const QTemporaryDir& dir, QString* chinese) {
         // The path and the system's reason only: nothing to translate.
         const QString path = dir.filePath(QStringLiteral("none.txt"));
         *chinese = path + QStringLiteral(": ") + Reason(ENOENT);
         return KeywordError(path);
     },
     false},
    {"StoreUnderAFile",
     [](const QTemporaryDir& dir, QString* chinese) {
         const QString file = dir.filePath(QStringLiteral("file"));
         if (!WriteFile(file, "x")) return QString();
         const QString folder = file + QStringLiteral("/store");
         quillmere::SessionStore store(QFile::encodeName(folder).toStdString());
         quillmere::RowChange change;
         change.upserted.push_back(quillmere::StoredRow{1, "http://a.taobao.com", {}, {}, {}});
         std::string err;
         EXPECT_FALSE(store.Apply(change, &err));
         *chinese = QStringLiteral("无法创建文件夹“%1”：%2").arg(file, Reason(ENOTDIR));
         return FromBytes(err);
     }},
    {"DamagedSessionNotADatabase",
     [](const QTemporaryDir& dir, QString* chinese) {
         QString path;
         const QString message = DamagedSession(dir.path(), "not a database at all", &path);
         *chinese = QStringLiteral("%1：不是 SQLite 数据库").arg(path);
         return message;
     }},
    {"DamagedSessionEmpty",
     [](const QTemporaryDir& dir, QString* chinese) {
         QString path;
         const QString message = DamagedSession(dir.path(), "", &path);
         *chinese = QStringLiteral("%1：文件是空的").arg(path);
         return message;
     }},
    {"DamagedSessionHeader",
     [](const QTemporaryDir& dir, QString* chinese) {
         QByteArray header("SQLite format 3", 16);
         header += QByteArray("\x00\x03", 2) + QByteArray(82, '\0');
         QString path;
         const QString message = DamagedSession(dir.path(), header, &path);
         *chinese = QStringLiteral("%1：数据库文件头已损坏（页大小 3）").arg(path);
         return message;
     }},
    {"DamagedSessionLostItsLog",
     [](const QTemporaryDir& dir, QString* chinese) {
         // A database of WAL mode whose tables, made in its log, are gone.
         const QString path = dir.filePath(QStringLiteral("session-00000000000000000001-1.sqlite"));
         sqlite3* db = nullptr;
         if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK ||
             sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) !=
                 SQLITE_OK) {
             sqlite3_close(db);
             return QString();
         }
         sqlite3_close(db);
         const auto sessions =
             quillmere::ClaimEarlierSessions(QFile::encodeName(dir.path()).toStdString());
         if (sessions.size() != 1 || sessions[0]->readable()) return QString();
         *chinese = QStringLiteral("%1：它的预写日志中读不出任何内容（日志不存在）").arg(path);
         return path + QStringLiteral(": ") + FromBytes(sessions[0]->why());
     }},
    // Forms a test can't provoke through the io layer, as the io layer words them.
    {"SessionLogEmpty",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese = QStringLiteral("/s/a.sqlite：它的预写日志中读不出任何内容（日志是空的）");
         return QStringLiteral(
             "/s/a.sqlite: nothing can be read from its write-ahead log (it is "
             "empty)");
     }},
    {"SessionLogNotALog",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese =
             QStringLiteral("/s/a.sqlite：它的预写日志中读不出任何内容（20 字节，不是预写日志）");
         return QStringLiteral(
             "/s/a.sqlite: nothing can be read from its write-ahead log (20 "
             "bytes that are not a write-ahead log)");
     }},
    {"SessionLogWithoutATransaction",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese = QStringLiteral(
             "/s/a.sqlite：它的预写日志中读不出任何内容（8032 字节中没有完整的事务）");
         return QStringLiteral(
             "/s/a.sqlite: nothing can be read from its write-ahead log (no "
             "whole transaction in 8032 bytes)");
     }},
    {"CaptureStreamFull",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese =
             QStringLiteral("采集流无法保存这一页：无法写入采集文件：%1").arg(Reason(ENOSPC));
         return QStringLiteral(
                    "The capture stream cannot hold the page: Cannot write the "
                    "capture file: ") +
                Reason(ENOSPC);
     }},
    {"CaptureStreamCutBackFailed",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese =
             QStringLiteral("无法写入采集文件：%1；截回失败：%2").arg(Reason(ENOSPC), Reason(EIO));
         return QStringLiteral("Cannot write the capture file: %1; cutting it back failed: %2")
             .arg(Reason(ENOSPC), Reason(EIO));
     }},
    {"CaptureStreamShort",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese = QStringLiteral("无法读取采集文件：文件提前结束了");
         return QStringLiteral("Cannot read the capture file: it ends early");
     }},
    {"StoreFull",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese = QStringLiteral("无法写入会话存储“/s/a: b.sqlite”：数据库或磁盘已满（%1）")
                        .arg(Reason(ENOSPC));
         return QStringLiteral(
                    "Cannot write the session store \"/s/a: b.sqlite\": "
                    "database or disk is full (%1)")
             .arg(Reason(ENOSPC));
     }},
    {"SessionOfAnotherVersion",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese = QStringLiteral("/s/a: b.sqlite：未知的会话存储版本 9（本程序读取版本 1）");
         return QStringLiteral(
             "/s/a: b.sqlite: unknown session store version 9 (this program reads 1)");
     }},
    {"SessionWithPositionsOutOfOrder",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese = QStringLiteral("/s/x.sqlite：数据库已损坏：位置的顺序错乱");
         return QStringLiteral("/s/x.sqlite: damaged database: positions out of order");
     }},
    {"OldJournalOfAnotherKind",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese = QStringLiteral("/s/x.journal：不是会话日志（开头不是“quillmere-journal 1”）");
         return QStringLiteral(
             "/s/x.journal: not a session journal (it does not start with \"quillmere-journal "
             "1\")");
     }},
    {"MessageOfAnUnknownForm",
     [](const QTemporaryDir&, QString* chinese) {
         *chinese = QStringLiteral("Something else: it went wrong");
         return *chinese;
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
    const QString message = GetParam().make(dir, &chinese);
    ASSERT_FALSE(message.isEmpty()) << "the io layer made no message here";

    SetUiLanguage(UiLanguage::Chinese);
    EXPECT_EQ(SystemMessages::text(message), chinese) << message.toStdString();
    // What the io layer words in English is all said; only the pieces that
    // came as they are (paths, numbers, the system's reason) may stay.
    if (GetParam().said) {
        EXPECT_NE(SystemMessages::text(message), message);
    }

    SetUiLanguage(UiLanguage::English);
    EXPECT_EQ(SystemMessages::text(message), message);
}

INSTANTIATE_TEST_SUITE_P(Messages, SystemMessagesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
