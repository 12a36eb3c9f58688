// The command `quillmere batch` as a program the tests start (the host
// named by QUILLMERE_BATCH_HOST), with its own home, state and data folders,
// searching the local web server; by default with no display.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "testing/local_http_server.h"
#include "testing/record_pages.h"
#include "testing/wait_until.h"

namespace {

struct Outcome {
    int status = -1;
    QByteArray out;
    QString err;
};

QStringList Lines(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

class BatchCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(server_.start());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!keepsDisplay()) {
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_STATE_HOME"), home_.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        // The embedded browser refuses its sandbox as root; tests set this
        // (the program never does).
        if (::geteuid() == 0) env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), "1");
        env.insert(QStringLiteral("QUILLMERE_TEST_PORT"), QString::number(server_.port()));
        env_ = env;
    }

    // The run sees the test's display (none by default).
    virtual bool keepsDisplay() const { return false; }

    QString file(const QString& name) const { return home_.filePath(name); }

    void start(QProcess& process, const QStringList& arguments) {
        process.setProcessEnvironment(env_);
        process.start(QStringLiteral(QUILLMERE_BATCH_HOST),
                      QStringList{QStringLiteral("batch")} + arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    Outcome finish(QProcess& process, int timeoutMs = 120000) {
        Outcome outcome;
        EXPECT_TRUE(WaitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs));
        outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = process.readAllStandardOutput();
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

    Outcome run(const QStringList& arguments, int timeoutMs = 120000) {
        QProcess process;
        start(process, arguments);
        return finish(process, timeoutMs);
    }

    // The requests of `keyword`'s result pages 1..pages, by page.
    QList<int> requestsOf(const QString& keyword, int pages) const {
        QList<int> counts;
        const QStringList paths = server_.requestedPaths();
        for (int page = 1; page <= pages; ++page) {
            counts << static_cast<int>(paths.count(PagePath(keyword, page)));
        }
        return counts;
    }

    QTemporaryDir home_;
    LocalHttpServer server_;
    QProcessEnvironment env_;
};

}  // namespace
