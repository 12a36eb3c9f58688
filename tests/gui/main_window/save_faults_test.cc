// Faults in saving a list, with the save dialog's answers given beforehand:
// targets that can't be created, a target that is a folder, and writes that
// fail part-way. Each fault gives one message, leaves an earlier file and both
// lists as they were, and the next save works.
#include <gmock/gmock.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "gui/main_window/handler_guard.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/wait_until.h"

namespace {

using ::testing::IsEmpty;

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every entry of a folder, hidden ones too.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// A write call that writes `budget` bytes in all and then fails with ENOSPC.
quillmere::WriteFunction FailAfter(std::size_t budget) {
    return [budget](int fd, const void* data, std::size_t size) mutable -> ssize_t {
        if (budget == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = ::write(fd, data, std::min(size, budget));
        if (n > 0) budget -= static_cast<std::size_t>(n);
        return n;
    };
}

class SaveFaultsTest : public MainWindowTest {
public:
    // Mounts with mount(2), unmounted again after the test; the reason it
    // failed, or an empty text.
    QString Mount(const QString& source, const QString& target, const char* type,
                  unsigned long flags, const char* options = nullptr) {
        if (::mount(source.toLocal8Bit().constData(), target.toLocal8Bit().constData(), type, flags,
                    options) != 0) {
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        if (!(flags & MS_REMOUNT)) mounts_ << target;
        return QString();
    }

protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        Open();
        driver->showPage(Page::Results);
        driver->append(List::Results, QStringLiteral("http://a.taobao.com"));
        driver->append(List::Results, QStringLiteral("店铺 http://b.taobao.com"));
        driver->append(List::Filtered, QStringLiteral("http://filtered.taobao.com"));
        driver->setErrorReporter([this](QWidget*, const QString& message) { errors_ << message; });
    }
    void TearDown() override {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
            ::umount2(it->toLocal8Bit().constData(), MNT_DETACH);
        }
        // Lets the temporary folder go away again.
        ::chmod(dir_.filePath("locked").toLocal8Bit().constData(), 0755);
    }

    // What the save questions met while a save ran.
    struct DialogOutcome {
        bool replace_asked = false;
    };

    // Saves `list`, answering its save question with `file_name` and a
    // replace question with yes.
    DialogOutcome SaveWith(List list, const QString& file_name) {
        const int questions = driver->replaceQuestions();
        driver->answerSave(file_name);
        if (list == List::Results) {
            driver->saveResults();
        } else {
            driver->saveFiltered();
        }
        return DialogOutcome{driver->replaceQuestions() > questions};
    }

    DialogOutcome SaveResultList(const QString& path) { return SaveWith(List::Results, path); }

    // After a failed save of the result list to `path`: exactly one message,
    // "<what>“<path>”：<reason>" in the window's 中文; both lists as before;
    // `folder` as before.
    void ExpectOneErrorAndNothingLost(const QString& what, const QString& path,
                                      const QString& reason, const std::string& list2,
                                      const std::string& list3) {
        ASSERT_EQ(errors_.size(), 1) << errors_.join('\n').toStdString();
        EXPECT_EQ(errors_[0], QStringLiteral("%1“%2”：%3").arg(what, path, reason));
        EXPECT_EQ(driver->bytes(List::Results), list2);
        EXPECT_EQ(driver->bytes(List::Filtered), list3);
    }

    // A save to a good path right after a failure works and adds no message.
    void ExpectNextSaveWorks() {
        driver->setSaveWrite({});
        const int errors_before = static_cast<int>(errors_.size());
        const QString good = dir_.filePath("good.txt");
        SaveWith(List::Filtered, good);
        EXPECT_EQ(errors_.size(), errors_before);
        EXPECT_EQ(ReadFile(good), QByteArray::fromStdString(driver->bytes(List::Filtered)));
    }

    QTemporaryDir dir_;
    QStringList errors_;
    QStringList mounts_;
};

// Targets that can't be created. Each case prepares its target and returns
// it, or sets `skip` to why this system can't make that fault.
struct CreateFaultCase {
    const char* name;
    std::function<QString(SaveFaultsTest* test, const QString& root, QString* skip)> prepare;
    const char* reason;
    bool has_earlier_file;
    // The folder exists but takes no new file: the message names the
    // temporary file that could not be made and says the folder must be
    // writable.
    bool temporary_file;
};

class CreateFaultTest : public SaveFaultsTest,
                        public ::testing::WithParamInterface<CreateFaultCase> {};

const QByteArray kEarlier = "earlier file\r\nkept whole\r\n";

const CreateFaultCase kCreateFaults[] = {
    {"ParentIsARegularFile",
     [](SaveFaultsTest*, const QString& root, QString*) {
         WriteFile(root + "/plain", "not a folder");
         return root + "/plain/records.txt";
     },
     "Not a directory", false, false},
    {"FolderWithoutWritePermission",
     [](SaveFaultsTest*, const QString& root, QString* skip) {
         if (::geteuid() == 0) {
             *skip = "running as root, which writes into a 0555 folder regardless";
             return QString();
         }
         QDir(root).mkdir("locked");
         WriteFile(root + "/locked/records.txt", kEarlier);
         ::chmod((root + "/locked").toLocal8Bit().constData(), 0555);
         return root + "/locked/records.txt";
     },
     "Permission denied", true, true},
    {"ReadOnlyBindMount",
     [](SaveFaultsTest* test, const QString& root, QString* skip) {
         QDir(root).mkdir("source");
         QDir(root).mkdir("readonly");
         WriteFile(root + "/source/records.txt", kEarlier);
         const QString target = root + "/readonly";
         *skip = test->Mount(root + "/source", target, nullptr, MS_BIND);
         if (skip->isEmpty()) {
             *skip = test->Mount(QString(), target, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY);
         }
         if (!skip->isEmpty()) *skip = "mount --bind is not allowed here: " + *skip;
         return target + "/records.txt";
     },
     "Read-only file system", true, true},
};

TEST_P(CreateFaultTest, ReportsOnceAndLosesNothing) {
    const CreateFaultCase& c = GetParam();
    QString skip;
    const QString path = c.prepare(this, dir_.path(), &skip);
    if (!skip.isEmpty()) {
        GTEST_SKIP() << skip.toStdString();
    }
    const QString folder = QFileInfo(path).path();
    const QStringList entries_before = Entries(folder);
    const std::string list2 = driver->bytes(List::Results);
    const std::string list3 = driver->bytes(List::Filtered);

    const DialogOutcome outcome = SaveResultList(path);
    EXPECT_EQ(outcome.replace_asked, c.has_earlier_file);
    QString reason = c.reason;
    if (c.temporary_file) {
        const QRegularExpression named(
            QStringLiteral("“(%1/\\.records\\.txt\\.[a-z0-9]{8})”")
                .arg(QRegularExpression::escape(QFileInfo(path).absolutePath())));
        const QString temp = errors_.isEmpty() ? QString() : named.match(errors_[0]).captured(1);
        EXPECT_FALSE(temp.isEmpty()) << errors_.join('\n').toStdString();
        reason = QStringLiteral(
                     "无法在其文件夹中创建临时文件“%1”：%2（保存时先在同一文件夹中写入临时文件，"
                     "再改名覆盖原名，因此该文件夹必须可写）")
                     .arg(temp, reason);
    }
    ExpectOneErrorAndNothingLost("无法创建文件", path, reason, list2, list3);
    if (c.has_earlier_file) {
        EXPECT_EQ(ReadFile(path), kEarlier);
    }
    EXPECT_EQ(Entries(folder), entries_before);
    ExpectNextSaveWorks();
}

INSTANTIATE_TEST_SUITE_P(Targets, CreateFaultTest, ::testing::ValuesIn(kCreateFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFaultsTest, FolderNameWritesNothing) {
    QDir(dir_.path()).mkdir("out.txt");
    const QString folder = dir_.filePath("out.txt");
    const std::string list2 = driver->bytes(List::Results);
    QStringList chosen;
    driver->onSaveFileChosen(driver->window(), [&](const QString& file) { chosen << file; });
    SaveResultList(folder);
    EXPECT_THAT(chosen, IsEmpty());
    EXPECT_THAT(errors_, IsEmpty());
    EXPECT_THAT(Entries(folder), IsEmpty());
    EXPECT_EQ(driver->bytes(List::Results), list2);
    ExpectNextSaveWorks();
}

// The name was a file's when the dialog took it, and is a folder's by the time
// the list is written.
TEST_F(SaveFaultsTest, TargetThatBecameAFolderIsReported) {
    const QString path = dir_.filePath("late.txt");
    const QMetaObject::Connection hook = driver->onSaveFileChosen(
        driver->window(), [&](const QString& file) { QDir().mkdir(file); });
    const std::string list2 = driver->bytes(List::Results);
    const std::string list3 = driver->bytes(List::Filtered);
    SaveResultList(path);
    QObject::disconnect(hook);
    ExpectOneErrorAndNothingLost("无法创建文件", path, "Is a directory", list2, list3);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_THAT(Entries(path), IsEmpty());
    ExpectNextSaveWorks();
}

TEST_F(SaveFaultsTest, WriteFailingPartWayKeepsEarlierFile) {
    const std::size_t list_size = driver->bytes(List::Results).size();
    for (const std::size_t budget :
         {std::size_t{0}, std::size_t{1}, list_size / 2, list_size - 1}) {
        SCOPED_TRACE(testing::Message() << "fails after " << budget << " bytes");
        errors_.clear();
        const QString path = dir_.filePath("records.txt");
        ASSERT_TRUE(WriteFile(path, kEarlier));
        const QStringList entries_before = Entries(dir_.path());
        const std::string list2 = driver->bytes(List::Results);
        const std::string list3 = driver->bytes(List::Filtered);
        driver->setSaveWrite(FailAfter(budget));
        const DialogOutcome outcome = SaveResultList(path);
        EXPECT_TRUE(outcome.replace_asked);
        ExpectOneErrorAndNothingLost("无法写入文件", path, "No space left on device", list2, list3);
        EXPECT_EQ(ReadFile(path), kEarlier);
        EXPECT_EQ(Entries(dir_.path()), entries_before);
        ExpectNextSaveWorks();
    }
}

TEST_F(SaveFaultsTest, FullSmallFileSystem) {
    const QString small = dir_.filePath("small");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("small"));
    const QString failure = Mount("tmpfs", small, "tmpfs", 0, "size=64k");
    if (!failure.isEmpty()) {
        GTEST_SKIP() << "can't mount a small tmpfs: " << failure.toStdString();
    }
    const QString path = small + "/records.txt";
    ASSERT_TRUE(WriteFile(path, kEarlier));
    ASSERT_TRUE(WriteFile(small + "/filler", QByteArray(40 * 1024, 'f')));
    // About 100 KB of records: more than the file system has left.
    QString records;
    for (int i = 0; i < 2000; ++i) {
        if (i > 0) records += QStringLiteral("\r\n");
        records += QStringLiteral("http://shop%1.taobao.com/item-with-a-longer-name").arg(i);
    }
    driver->append(List::Results, records);
    const QStringList entries_before = Entries(small);
    const std::string list2 = driver->bytes(List::Results);
    const std::string list3 = driver->bytes(List::Filtered);
    ASSERT_GT(list2.size(), 64u * 1024);

    const DialogOutcome outcome = SaveResultList(path);
    EXPECT_TRUE(outcome.replace_asked);
    ExpectOneErrorAndNothingLost("无法写入文件", path, "No space left on device", list2, list3);
    EXPECT_EQ(ReadFile(path), kEarlier);
    EXPECT_EQ(Entries(small), entries_before);
    ExpectNextSaveWorks();
}

}  // namespace
