#include "batch/batch_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QSettings>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "batch/batch_options.h"
#include "batch/unattended_run.h"
#include "capture/capture_controller.h"
#include "capture/result_collector.h"
#include "capture/result_rows.h"
#include "capture/session_writer.h"
#include "core/record_list.h"
#include "io/folders.h"
#include "io/io_error.h"
#include "io/library_location.h"
#include "io/pg_keyword_queue.h"
#include "io/session/session_files.h"
#include "io/text_file_save.h"

namespace {

// Each run describes itself in "run-<pid>.json" beside the sessions until it
// ends without leaving a place.
QString RunFile(const QString& folder, qint64 pid) {
    return QStringLiteral("%1/run-%2.json").arg(folder).arg(pid);
}

// The description of the newest run that did not end and whose process is
// gone; empty when there is none.
QString InterruptedRunFile(const QString& folder) {
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("run-*.json")}, QDir::Files, QDir::Time);
    for (const QFileInfo& file : files) {
        bool ok = false;
        const qint64 pid = file.completeBaseName().mid(4).toLongLong(&ok);
        if (!ok || pid == QCoreApplication::applicationPid()) continue;
        if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) continue;
        return file.filePath();
    }
    return {};
}

void Say(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stderr, "quillmere batch: %s\n", bytes.constData());
}

// The folder of the unattended runs' session stores: a folder of its own
// inside the window's, so the window's restore offer never takes them (it
// only names the interrupted ones, and leaves them to --resume).
QString UnattendedFolder() {
    const std::string folder = quillmere::DefaultSessionFolder();
    if (folder.empty()) return {};
    return QString::fromStdString(quillmere::UnattendedSessionFolder(folder));
}

// Why `file` can't be written, or empty when it can be tried: an existing
// folder, or a folder that can't be written (the save needs a file beside it).
QString OutputProblem(const QString& file) {
    const QFileInfo info(file);
    if (info.isDir()) return QStringLiteral("%1: is a folder").arg(file);
    const QString folder = info.absolutePath();
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        return QStringLiteral("%1: cannot write into %2: %3")
            .arg(file, folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("%1: cannot write into %2: %3")
            .arg(file, folder, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    }
    const bool regularOrNew = !info.exists() || info.isFile();
    if (regularOrNew && ::access(name.constData(), W_OK) != 0) {
        return QStringLiteral("%1: cannot write into %2: %3 (the folder must be writable)")
            .arg(file, folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

bool WriteStandardOutput(const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
}

bool SaveFile(const QString& file, std::string_view bytes) {
    quillmere::IoError err;
    if (quillmere::SaveTextFile(QFile::encodeName(file).toStdString(), bytes, &err)) return true;
    Say(QString::fromStdString(err.Describe()));
    return false;
}

std::string JsonLines(const quillmere::RecordList& records) {
    std::string out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& row = records.row(i);
        QJsonObject object;
        object[QStringLiteral("text")] = QString::fromStdString(row.text);
        if (row.origin) {
            object[QStringLiteral("keyword")] = QString::fromStdString(row.origin->keyword);
            object[QStringLiteral("address")] = QString::fromStdString(row.origin->address);
            object[QStringLiteral("time")] = QString::fromStdString(row.origin->time);
        }
        out += QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
        out += '\n';
    }
    return out;
}

// What the interrupted run's --resume needs beyond its session: where its
// records went and what a record was.
QJsonObject RunDescription(const BatchOptions& options) {
    QJsonObject object;
    object[QStringLiteral("output")] = options.output;
    object[QStringLiteral("csv")] = options.csv;
    object[QStringLiteral("json")] = options.json;
    object[QStringLiteral("prefix")] = QString::fromStdString(options.prefix);
    object[QStringLiteral("marker")] = QString::fromStdString(options.marker);
    object[QStringLiteral("window")] = options.window;
    object[QStringLiteral("skipRepeats")] = options.skipRepeats;
    object[QStringLiteral("newOnly")] = options.newOnly;
    object[QStringLiteral("library")] = QString::fromStdString(options.library);
    object[QStringLiteral("onCheck")] = options.onCheck == BatchOptions::OnCheck::Stop
                                            ? QStringLiteral("stop")
                                            : QStringLiteral("wait");
    object[QStringLiteral("waitMinutes")] = options.waitMinutes;
    return object;
}

// The interrupted run's options, with the outputs given now in place of its own.
bool ResumedOptions(const QString& file, BatchOptions* options) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QJsonObject saved = QJsonDocument::fromJson(in.readAll()).object();
    if (saved.isEmpty()) return false;
    if (!options->outputGiven && !options->csvGiven && !options->jsonGiven) {
        options->output = saved.value(QStringLiteral("output")).toString();
        options->csv = saved.value(QStringLiteral("csv")).toString();
        options->json = saved.value(QStringLiteral("json")).toBool();
    }
    options->prefix = saved.value(QStringLiteral("prefix")).toString().toStdString();
    options->marker = saved.value(QStringLiteral("marker")).toString().toStdString();
    options->window = saved.value(QStringLiteral("window")).toInt(50);
    options->skipRepeats = saved.value(QStringLiteral("skipRepeats")).toBool();
    options->newOnly = saved.value(QStringLiteral("newOnly")).toBool();
    if (!options->libraryGiven) {
        options->library = saved.value(QStringLiteral("library")).toString().toStdString();
    }
    if (saved.value(QStringLiteral("onCheck")).toString() == QStringLiteral("wait")) {
        options->onCheck = BatchOptions::OnCheck::Wait;
        options->waitMinutes = saved.value(QStringLiteral("waitMinutes")).toInt(30);
    }
    return true;
}

// The progress speaks the window's language: with --settings the one the
// window remembers, else English when the locale's messages are English.
bool ProgressInEnglish(const BatchOptions& options) {
    if (options.settings) {
        QSettings store(QStringLiteral("Quillmere"), QStringLiteral("Quillmere"));
        const QVariant language = store.value(QStringLiteral("window/language"));
        if (language.isValid()) return language.toString() == QStringLiteral("en");
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty()) return value.startsWith("en");
    }
    return false;
}

// Without a display the web engine runs on Qt's offscreen platform; false
// when that platform is not installed.
bool ChoosePlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return true;
    }
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/platforms/libqoffscreen.so");
    if (!QFileInfo::exists(plugin)) return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// A display a window can be shown on: DISPLAY or WAYLAND_DISPLAY, and no
// platform asked for that shows nothing.
bool HasDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return false;
    }
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    return !platform.startsWith(QStringLiteral("offscreen")) &&
           !platform.startsWith(QStringLiteral("minimal"));
}

// Qt's and the web engine's notes (a missing runtime folder, the graphics
// backend) are not the run's: only what is critical reaches standard error,
// unless QUILLMERE_DEBUG is set.
void QuietQtMessages(QtMsgType type, const QMessageLogContext& /*context*/,
                     const QString& message) {
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    const QByteArray bytes = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

// `--status`: how far the queue got, on standard output; 0 when every
// keyword is done or failed, 1 while some wait or run, 2 when the queue is
// unknown or its server can't be asked.
int PrintQueueStatus(const BatchOptions& options) {
    quillmere::PgKeywordQueue queue(options.library);
    quillmere::QueueStatus status;
    quillmere::IoError err;
    if (!queue.Status(options.queue.toStdString(), &status, &err)) {
        Say(QString::fromStdString(err.Describe()));
        return batch_status::kUsage;
    }
    if (!status.exists) {
        Say(QStringLiteral("there is no queue \"%1\" in %2")
                .arg(options.queue, QString::fromStdString(options.library)));
        return batch_status::kUsage;
    }
    QString text =
        QStringLiteral("queue %1: %2 keywords\n").arg(options.queue).arg(status.keywords);
    text += QStringLiteral("waiting  %1\n").arg(status.waiting);
    text += QStringLiteral("running  %1").arg(status.running);
    if (!status.holders.empty()) {
        QStringList holders;
        for (const auto& holder : status.holders) {
            QString one = QStringLiteral("%1 %2")
                              .arg(QString::fromStdString(holder.machine))
                              .arg(holder.keywords);
            if (holder.expired > 0) {
                one += QStringLiteral(", %1 of them with the lease run out").arg(holder.expired);
            }
            holders << one;
        }
        text += QStringLiteral("  (%1)").arg(holders.join(QStringLiteral("; ")));
    }
    text += QStringLiteral("\ndone     %1\n").arg(status.done);
    text += QStringLiteral("failed   %1\n").arg(status.failed);
    for (const auto& failure : status.failures) {
        text += QStringLiteral("  \"%1\": %2\n")
                    .arg(QString::fromStdString(failure.keyword),
                         QString::fromStdString(failure.reason));
    }
    text += QStringLiteral("records  %1\n").arg(status.records);
    if (!WriteStandardOutput(text.toStdString())) return batch_status::kUsage;
    return status.finished() ? batch_status::kRecords : batch_status::kNoRecord;
}

}  // namespace

bool IsBatchCommand(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], "batch") == 0;
}

int RunBatchCommand(int argc, char** argv, const BatchCommandConfig& config) {
    QStringList arguments;
    for (int i = 2; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    BatchCommandLine line = ReadBatchCommandLine(arguments);
    if (line.outcome == BatchCommandLine::Outcome::Help) {
        const QByteArray help = line.help.toUtf8();
        return WriteStandardOutput(help.toStdString()) ? 0 : batch_status::kUsage;
    }
    if (line.outcome == BatchCommandLine::Outcome::Usage) {
        Say(line.error);
        std::fputs("Try 'quillmere batch --help' for more information.\n", stderr);
        return batch_status::kUsage;
    }
    BatchOptions& options = line.options;
    if (options.status) return PrintQueueStatus(options);

    // The engines: the built-in ones and the user's files, read once.
    const std::shared_ptr<const EngineCatalog> engines =
        config.engines ? config.engines
                       : std::make_shared<const EngineCatalog>(EngineCatalog::load());
    if (line.outcome == BatchCommandLine::Outcome::ListEngines) {
        std::string list;
        for (const Engine& engine : engines->engines()) {
            list += QStringLiteral("%1\t%2\t%3\n")
                        .arg(engine.id(), engine.name(), engine.name(Engine::Language::English))
                        .toStdString();
        }
        for (const EngineProblem& problem : engines->problems()) {
            list +=
                QStringLiteral("not valid, left out: %1\n").arg(problem.message()).toStdString();
        }
        return WriteStandardOutput(list) ? 0 : batch_status::kUsage;
    }
    // Engines the window remembers and that are gone are left out; one named
    // on the line must be there.
    for (const QString& id : options.enginesGiven ? options.engines : QStringList()) {
        if (engines->find(id) == nullptr) {
            Say(QStringLiteral("--engine: there is no engine \"%1\" ('quillmere batch "
                               "--list-engines' lists them)")
                    .arg(id));
            return batch_status::kUsage;
        }
    }

    const QString folder = UnattendedFolder();
    if (folder.isEmpty()) {
        Say(QStringLiteral("no home folder: nowhere to keep the run's session"));
        return batch_status::kUsage;
    }
    // The sessions hold the records: folders made here are the user's alone,
    // as the window's session folder is.
    if (quillmere::IoError err; !quillmere::MakeFolders(
            QFile::encodeName(folder).toStdString(), quillmere::IoOperation::kCreateFolder, &err)) {
        Say(QString::fromStdString(err.Describe()));
        return batch_status::kUsage;
    }
    const QString ownRun = RunFile(folder, QCoreApplication::applicationPid());
    QString resumedRun;
    if (options.resume) {
        resumedRun = InterruptedRunFile(folder);
        if (resumedRun.isEmpty() || !ResumedOptions(resumedRun, &options)) {
            Say(QStringLiteral("no interrupted unattended run to go on with in %1").arg(folder));
            return batch_status::kUsage;
        }
    }
    for (const QString& file : {options.output, options.csv}) {
        if (file.isEmpty() || file == QStringLiteral("-")) continue;
        if (const QString problem = OutputProblem(file); !problem.isEmpty()) {
            Say(problem);
            return batch_status::kUsage;
        }
    }

    if (!ChoosePlatform()) {
        Say(
            QStringLiteral("there is no display and Qt's offscreen platform is not installed; "
                           "run it as: xvfb-run -a quillmere batch ..."));
        return batch_status::kUsage;
    }
    if (qEnvironmentVariableIsEmpty("QUILLMERE_DEBUG")) qInstallMessageHandler(QuietQtMessages);
    // Qt's own options are not read from the batch's command line.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // With a display and a window for the security check: the application
    // that window needs.
    const bool checkWindow = options.onCheck == BatchOptions::OnCheck::Wait && HasDisplay() &&
                             config.makeApplication && config.checkWindow;
    const std::unique_ptr<QGuiApplication> app =
        checkWindow ? config.makeApplication(qtArgc, qtArgv)
                    : std::make_unique<QGuiApplication>(qtArgc, qtArgv);
    QGuiApplication::setApplicationName(QStringLiteral("quillmere"));
    // The run ends when it is over, not when the check's window closes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (config.installLanguage) config.installLanguage(ProgressInEnglish(options));

    // What --resume needs, kept until the run ends without leaving a place.
    if (!SaveFile(ownRun, QJsonDocument(RunDescription(options)).toJson().toStdString())) {
        return batch_status::kUsage;
    }
    // This run now stands for the one it goes on with.
    if (!resumedRun.isEmpty()) QFile::remove(resumedRun);

    UnattendedConfig unattended;
    unattended.capture.sessionFolder = folder;
    unattended.capture.engines = engines;
    if (!config.retryDelaysMs.isEmpty()) unattended.retryDelaysMs = config.retryDelaysMs;
    if (config.loadLimitMs > 0) unattended.loadLimitMs = config.loadLimitMs;
    unattended.checkMinuteMs = config.checkMinuteMs;
    if (checkWindow) unattended.checkWindow = config.checkWindow;
    unattended.capture.library = [location = options.library]() {
        return quillmere::MakeRecordLibrary(location, nullptr);
    };

    int status = 0;
    bool keepPlace = false;
    {
        UnattendedRun run(options, unattended);
        status = run.exec();
        if (run.resumedNothing()) {
            Say(QStringLiteral("no interrupted unattended run to go on with"));
            QFile::remove(ownRun);
            return batch_status::kUsage;
        }
        keepPlace = run.keepsPlace();

        // The outputs get every record of the run, also when it ended early.
        CaptureController* capture = run.capture();
        const quillmere::RecordList& records = capture->resultRows()->records();
        bool written = true;
        if (options.json) written = WriteStandardOutput(JsonLines(records)) && written;
        if (!options.output.isEmpty() && options.output != QStringLiteral("-")) {
            written = SaveFile(options.output, records.text()) && written;
        } else if (!options.json) {
            written = WriteStandardOutput(records.text()) && written;
        }
        if (!options.csv.isEmpty()) {
            // The window's CSV (ResultCollector::csv()), without a copy.
            written =
                SaveFile(options.csv, records.Csv(capture->resultCollector()->engineCaption())) &&
                written;
        }
        if (!written) {
            // The records stay in the session store: --resume with outputs
            // that can be written gets them.
            capture->sessionWriter()->keepStoreForNextStart();
            keepPlace = true;
            Say(
                QStringLiteral("the records are kept: quillmere batch --resume -o FILE (or "
                               "--csv FILE) writes them"));
            if (status == batch_status::kRecords || status == batch_status::kNoRecord) {
                status = batch_status::kUsage;
            }
        }
    }
    if (!keepPlace) QFile::remove(ownRun);
    return status;
}
