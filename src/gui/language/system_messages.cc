#include "gui/language/system_messages.h"

#include <QRegularExpression>
#include <QStringList>
#include <optional>
#include <vector>

namespace {

// What becomes of a piece that a sentence's pattern captured.
enum class Piece {
    Keep,       // a path, a number, the system's reason: as it came
    Translate,  // a message of its own: said in the language if known, else as it came
    Known,      // a message of its own that must be known, or the sentence does not match
};

struct Sentence {
    const char* pattern;  // the whole message; each group is a piece
    const char* text;     // the catalogue's text; %1, %2 ... are the pieces
    std::vector<Piece> pieces;
};

// The sentences of src/io, of the capture (src/capture/capture_scanner)
// and of SQLite that the window shows. Their English catalogue texts give back
// the message as it came.
const Sentence kSentences[] = {
    // Saving a list (io/text_file_save) and folders (io/session_store).
    {"Cannot create file \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法创建文件“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    // A save whose temporary file beside the name can't be made.
    {"cannot create the temporary file \"(.*)\" in its folder: (.*) \\(a save writes a temporary "
     "file in the same folder and renames it over the name, so the folder must be writable\\)",
     QT_TRANSLATE_NOOP("SystemMessages",
                       "无法在其文件夹中创建临时文件“%1”：%2（保存时先在同一文件夹中写入临时文件，"
                       "再改名覆盖原名，因此该文件夹必须可写）"),
     {Piece::Keep, Piece::Keep}},
    {"cannot create the temporary file \"(.*)\" in its folder: (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法在其文件夹中创建临时文件“%1”：%2"),
     {Piece::Keep, Piece::Keep}},
    {"Cannot write file \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法写入文件“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot create folder \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法创建文件夹“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"(.*) \\(it is a socket\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "%1（它是套接字）"),
     {Piece::Keep}},
    {"(.*) \\(no process reads from it\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "%1（没有进程读取它）"),
     {Piece::Keep}},
    // The session store (io/session_store).
    {"Cannot create the session store \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法创建会话存储“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot open the session store \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法打开会话存储“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot lock the session store \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法锁定会话存储“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot read the session store \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法读取会话存储“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot write the session store \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法写入会话存储“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot delete the session store \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法删除会话存储“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot rename the session store \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法重命名会话存储“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot delete \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法删除“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot rename \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法重命名“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"Cannot read the session journal \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法读取会话日志“%1”：%2"),
     {Piece::Keep, Piece::Translate}},
    {"No folder for the session store \\(HOME is not set\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "会话存储没有文件夹（未设置 HOME）"),
     {}},
    // Why a session of an earlier run can't be read.
    {"the file is empty", QT_TRANSLATE_NOOP("SystemMessages", "文件是空的"), {}},
    {"not an SQLite database", QT_TRANSLATE_NOOP("SystemMessages", "不是 SQLite 数据库"), {}},
    {"damaged database header \\(page size (\\d+)\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "数据库文件头已损坏（页大小 %1）"),
     {Piece::Keep}},
    {"the database is cut short \\((\\d+) bytes, not a whole number of (\\d+)-byte pages\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "数据库被截短了（%1 字节，不是 %2 字节页的整数倍）"),
     {Piece::Keep, Piece::Keep}},
    {"cannot be opened: (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法打开：%1"),
     {Piece::Translate}},
    {"unknown session store version (-?\\d+) \\(this program reads (\\d+)\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "未知的会话存储版本 %1（本程序读取版本 %2）"),
     {Piece::Keep, Piece::Keep}},
    {"the session store lacks its tables",
     QT_TRANSLATE_NOOP("SystemMessages", "会话存储缺少它的数据表"),
     {}},
    {"the session store lacks its tables: (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "会话存储缺少它的数据表：%1"),
     {Piece::Translate}},
    {"damaged database: (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "数据库已损坏：%1"),
     {Piece::Translate}},
    {"a position is not a whole number",
     QT_TRANSLATE_NOOP("SystemMessages", "有一个位置不是整数"),
     {}},
    {"positions out of order", QT_TRANSLATE_NOOP("SystemMessages", "位置的顺序错乱"), {}},
    {"unreadable: (.*)", QT_TRANSLATE_NOOP("SystemMessages", "无法读取：%1"), {Piece::Translate}},
    {"nothing can be read from its write-ahead log \\((.*)\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "它的预写日志中读不出任何内容（%1）"),
     {Piece::Translate}},
    {"it is missing", QT_TRANSLATE_NOOP("SystemMessages", "日志不存在"), {}},
    {"it is empty", QT_TRANSLATE_NOOP("SystemMessages", "日志是空的"), {}},
    {"(\\d+) bytes that are not a write-ahead log",
     QT_TRANSLATE_NOOP("SystemMessages", "%1 字节，不是预写日志"),
     {Piece::Keep}},
    {"no whole transaction in (\\d+) bytes",
     QT_TRANSLATE_NOOP("SystemMessages", "%1 字节中没有完整的事务"),
     {Piece::Keep}},
    {"not a session journal \\(it does not start with \"(.*)\"\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "不是会话日志（开头不是“%1”）"),
     {Piece::Keep}},
    // SQLite's own reasons (the system's reason may follow, see the last).
    {"out of memory", QT_TRANSLATE_NOOP("SystemMessages", "内存不足"), {}},
    {"unable to open database file", QT_TRANSLATE_NOOP("SystemMessages", "无法打开数据库文件"), {}},
    {"database or disk is full", QT_TRANSLATE_NOOP("SystemMessages", "数据库或磁盘已满"), {}},
    {"disk I/O error", QT_TRANSLATE_NOOP("SystemMessages", "磁盘读写错误"), {}},
    {"attempt to write a readonly database",
     QT_TRANSLATE_NOOP("SystemMessages", "试图写入只读的数据库"),
     {}},
    {"database is locked", QT_TRANSLATE_NOOP("SystemMessages", "数据库已被锁定"), {}},
    {"file is not a database", QT_TRANSLATE_NOOP("SystemMessages", "文件不是数据库"), {}},
    {"database disk image is malformed",
     QT_TRANSLATE_NOOP("SystemMessages", "数据库文件的格式已损坏"),
     {}},
    // The capture stream (io/capture_file, the capture's scanner).
    {"The capture stream cannot hold the page: (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "采集流无法保存这一页：%1"),
     {Piece::Translate}},
    {"Cannot create the capture file in \"(.*)\": (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法在“%1”中创建采集文件：%2"),
     {Piece::Keep, Piece::Keep}},
    {"Cannot write the capture file: (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法写入采集文件：%1"),
     {Piece::Translate}},
    {"Cannot read the capture file: (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法读取采集文件：%1"),
     {Piece::Translate}},
    {"(.*); cutting it back failed: (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "%1；截回失败：%2"),
     {Piece::Keep, Piece::Keep}},
    {"it ends early", QT_TRANSLATE_NOOP("SystemMessages", "文件提前结束了"), {}},
    {"The capture file is not open", QT_TRANSLATE_NOOP("SystemMessages", "采集文件没有打开"), {}},
    {"unknown error", QT_TRANSLATE_NOOP("SystemMessages", "未知错误"), {}},
    // Keyword files (io/keyword_file, io/locale_convert).
    {"(.*): the file is longer than (\\d+) MB",
     QT_TRANSLATE_NOOP("SystemMessages", "%1：文件超过了 %2 MB"),
     {Piece::Keep, Piece::Keep}},
    {"(.*): neither UTF-8 nor GBK text: (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "%1：既不是 UTF-8 文本，也不是 GBK 文本：%2"),
     {Piece::Keep, Piece::Translate}},
    {"has no (\\S+) form \\(or is not valid (\\S+)\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "没有 %1 形式（或者不是有效的 %2）"),
     {Piece::Keep, Piece::Keep}},
    {"has no exact (\\S+) form",
     QT_TRANSLATE_NOOP("SystemMessages", "没有确切的 %1 形式"),
     {Piece::Keep}},
    {"cannot convert from (\\S+) to (\\S+): (.*)",
     QT_TRANSLATE_NOOP("SystemMessages", "无法从 %1 转换为 %2：%3"),
     {Piece::Keep, Piece::Keep, Piece::Keep}},
    // Last: a known reason with the system's reason behind it in brackets
    // ("database or disk is full (No space left on device)").
    {"(.*) \\(([^()]*)\\)",
     QT_TRANSLATE_NOOP("SystemMessages", "%1（%2）"),
     {Piece::Known, Piece::Keep}},
};

// "<path>: <why>" as a damaged session is named; the path may hold ": " too.
const char* const kPathAndWhy = QT_TRANSLATE_NOOP("SystemMessages", "%1：%2");

struct CompiledSentence {
    QRegularExpression pattern;
    const Sentence* sentence;
};

const std::vector<CompiledSentence>& Compiled() {
    static const std::vector<CompiledSentence> compiled = [] {
        std::vector<CompiledSentence> out;
        for (const Sentence& sentence : kSentences) {
            out.push_back({QRegularExpression(QRegularExpression::anchoredPattern(
                                                  QString::fromUtf8(sentence.pattern)),
                                              QRegularExpression::DotMatchesEverythingOption),
                           &sentence});
        }
        return out;
    }();
    return compiled;
}

// The message said in the language in force, or nothing when it is of no
// form known here. `named` allows a path in front ("<path>: <why>").
std::optional<QString> Known(const QString& message, bool named = false) {
    for (const CompiledSentence& compiled : Compiled()) {
        const QRegularExpressionMatch match = compiled.pattern.match(message);
        if (!match.hasMatch()) continue;
        const QString text = SystemMessages::tr(compiled.sentence->text);
        bool matches = true;
        QStringList pieces;
        for (std::size_t i = 0; i < compiled.sentence->pieces.size() && matches; ++i) {
            const QString piece = match.captured(static_cast<int>(i) + 1);
            switch (compiled.sentence->pieces[i]) {
                case Piece::Keep:
                    pieces << piece;
                    break;
                case Piece::Translate:
                    pieces << Known(piece).value_or(piece);
                    break;
                case Piece::Known:
                    if (std::optional<QString> known = Known(piece)) {
                        pieces << *known;
                    } else {
                        matches = false;
                    }
                    break;
            }
        }
        if (!matches) continue;
        // In one pass, so that a piece holding "%1" stays as it is.
        switch (pieces.size()) {
            case 0:
                return text;
            case 1:
                return text.arg(pieces[0]);
            case 2:
                return text.arg(pieces[0], pieces[1]);
            default:
                return text.arg(pieces[0], pieces[1], pieces[2]);
        }
    }
    // A path, then why: the path ends where a known reason begins.
    if (!named) return std::nullopt;
    static const QString separator = QStringLiteral(": ");
    for (qsizetype at = message.indexOf(separator); at > 0;
         at = message.indexOf(separator, at + 1)) {
        if (std::optional<QString> why = Known(message.mid(at + separator.size()))) {
            return SystemMessages::tr(kPathAndWhy).arg(message.left(at), *why);
        }
    }
    return std::nullopt;
}

}  // namespace

QString SystemMessages::text(const QString& message) {
    return Known(message, true).value_or(message);
}
