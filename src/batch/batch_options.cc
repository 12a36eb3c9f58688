/*
 * Turns the arguments after "batch" into a BatchCommandLine: a run's BatchOptions, a help text, a
 * request to list the engines, or a usage error with its message. ReadBatchCommandLine parses with
 * QCommandLineParser and, with --settings, first seeds the options from the window's QSettings.
 * Every option then given on the line overrides those values because it is read later. The values
 * are checked one by one, returning at the first problem. The keywords come last: the keyword file
 * (or standard input) and the positional arguments are joined into one newline-separated text,
 * split into searches and expanded by any templates.
 */
#include "batch/batch_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QSettings>
#include <cstdio>
#include <string>

#include "core/keyword_list.h"
#include "core/keyword_templates.h"
#include "io/io_error.h"
#include "io/keyword_file.h"
#include "io/pg_connection.h"

namespace {

// A whole number in [low, high] from `text` (blanks around it allowed).
bool WholeNumber(const QString& text, int low, int high, int* value) {
    bool ok = false;
    // The text is trimmed first, so " 12 " counts as 12, while "1.5", "3s" or an empty text fail
    // the conversion.
    const int number = text.trimmed().toInt(&ok);
    // On failure *value is left as it was, so the caller's default or earlier value survives; e.g.
    // "0" for pages in [1,1000] returns false and pages stays 1.
    if (!ok || number < low || number > high) return false;
    *value = number;
    return true;
}

// Standard input, whole, as a keyword file's bytes.
bool ReadStandardInput(std::string* bytes) {
    // Standard input is read in 64 KiB chunks and appended to the caller's string.
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        bytes->append(buffer, got);
        // The size is checked after each append, so reading stops as soon as the text passes
        // kMaxKeywordFileBytes; the string may then hold up to one chunk more than the limit, and
        // the caller treats false as unreadable.
        if (bytes->size() > quillmere::kMaxKeywordFileBytes) return false;
    }
    // fread returning 0 means either end of input or an error; ferror tells them apart, so only a
    // clean end succeeds, and an empty input succeeds with no bytes.
    return std::ferror(stdin) == 0;
}

// The values the window remembers: the prefix, marker, window length, pages
// and interval (see the search page's settings).
void FillFromWindowSettings(BatchOptions* options) {
    // The remembered values are read from the store named Quillmere/Quillmere; keys that are
    // absent leave the options' defaults.
    QSettings store(QStringLiteral("Quillmere"), QStringLiteral("Quillmere"));
    auto text = [&store](const char* key, std::string* into) {
        const QVariant value = store.value(QLatin1String(key));
        // An absent or empty stored text keeps the default, so an empty prefix or marker from the
        // settings never reaches the emptiness check below.
        if (value.isValid() && !value.toString().isEmpty()) *into = value.toString().toStdString();
    };
    auto number = [&store](const char* key, int low, int high, int* into) {
        const QVariant value = store.value(QLatin1String(key));
        // A stored number that is out of its range or not a number is passed over silently, since
        // WholeNumber leaves *into alone; on the command line the same value is a usage error.
        if (value.isValid()) WholeNumber(value.toString(), low, high, into);
    };
    text("search/prefix", &options->prefix);
    text("search/marker", &options->marker);
    number("search/windowLength", 1, 2000000000, &options->window);
    number("batch/pages", 1, 1000, &options->pages);
    number("batch/delayMin", 0, 3600, &options->minSeconds);
    number("batch/delayMax", 0, 3600, &options->maxSeconds);
    // The two bounds are checked separately, so the store may hold a minimum above the maximum;
    // the maximum is raised to the minimum, e.g. 10 and 4 become 10,10.
    if (options->maxSeconds < options->minSeconds) options->maxSeconds = options->minSeconds;
    // These two are assigned outright from the store; the flags on the line below can only turn
    // them on, never off.
    options->skipRepeats = store.value(QStringLiteral("batch/skipRepeats"), false).toBool();
    options->newOnly = store.value(QStringLiteral("batch/newOnly"), false).toBool();
    // The stored engine list is taken as it is, even when empty, and enginesGiven stays false,
    // since it did not come from the command line.
    options->engines = store.value(QStringLiteral("search/engines")).toStringList();
    text("library/location", &options->library);
}

}  // namespace

// The defaults this text states for pages, interval, prefix, marker, window, wait and lease are
// the initial values of BatchOptions, so a change to one belongs in both.
QString BatchHelpText() {
    return QStringLiteral(
        "Usage: quillmere batch [OPTION]... [KEYWORD]...\n"
        "Runs a batch of searches without a window: each KEYWORD (and each line of -k)\n"
        "is searched, its result pages are paged through and captured, and the records\n"
        "go to standard output or the files named.\n"
        "\n"
        "  -k, --keywords FILE       one search a line (\"+\" joins words; UTF-8 or GBK;\n"
        "                            '-' reads standard input)\n"
        "  -n, --pages N             result pages per keyword, 1 to 1000 (default 1)\n"
        "  -i, --interval MIN,MAX    seconds between requests (default 3,6)\n"
        "  -p, --prefix TEXT         what a record begins with (default http://)\n"
        "  -m, --marker TEXT         what a record contains (default taobao.com)\n"
        "  -w, --window N            window length in bytes, at least 1 (default 50)\n"
        "      --skip-repeats        leave out a record already found in this run\n"
        "      --new-only            keep only records the record library did not hold\n"
        "      --library LOCATION    the record library: an SQLite file, or a PostgreSQL\n"
        "                            database shared by several machines, which also holds\n"
        "                            the keyword queues (postgresql://USER@HOST/DB; the\n"
        "                            password goes in ~/.pgpass, PGPASSWORD or the service\n"
        "                            file)\n"
        "  -o, --output FILE         the records as text, one a line (default: standard output)\n"
        "      --csv FILE            the records as CSV (记录, 关键字, 网址, 时间, 引擎)\n"
        "      --json                one JSON object per record on standard output\n"
        "                            (text, keyword, address, time)\n"
        "      --on-check stop|wait[=MINUTES]\n"
        "                            at the search engine's security check: stop (status 3),\n"
        "                            or wait up to MINUTES (default 30) for it to be passed\n"
        "                            (shown in a window where there is a display)\n"
        "      --resume              go on with the last unattended run that did not end\n"
        "      --settings            start from the values the window remembers\n"
        "  -q, --quiet               no progress on standard error\n"
        "      --engine ID           search with this engine (repeatable; each keyword on\n"
        "                            each engine in turn; default: baidu)\n"
        "      --list-engines        list the engines (id, name, problems of your engine\n"
        "                            files) and exit\n"
        "      --template TEXT       search TEXT with {kw} replaced by each keyword\n"
        "                            (repeatable)\n"
        "      --queue NAME          share the keywords with other runs through queue NAME\n"
        "                            of --library: the keywords given are loaded into it\n"
        "                            (once), then this run harvests the keywords it takes,\n"
        "                            one at a time, until every keyword is done or failed\n"
        "      --lease SECONDS       how long a taken keyword stays this run's without\n"
        "                            news from it (renewed while it runs; default 300);\n"
        "                            then another run takes it over\n"
        "      --status              print how far --queue got (waiting, running and on\n"
        "                            which machine, done, failed, records found) and exit:\n"
        "                            0 every keyword is done or failed, 1 not yet\n"
        "  -h, --help                show this help and exit\n"
        "\n"
        "Exit status: 0 records were found, 1 none were, 2 bad usage or a file that could\n"
        "not be read or written, 3 stopped at the security check, 4 pages kept failing,\n"
        "130/143 interrupted by SIGINT/SIGTERM (go on with --resume). With --queue: 2 also\n"
        "when the queue's server refuses the run, 4 when a keyword of this run failed.\n"
        "Without a display the run uses Qt's offscreen platform.\n");
}

BatchCommandLine ReadBatchCommandLine(const QStringList& arguments) {
    BatchCommandLine line;
    // Marks the result as a usage error and returns a copy of it; the options already filled stay
    // in it, but the outcome tells callers not to run.
    auto usage = [&line](const QString& error) {
        line.outcome = BatchCommandLine::Outcome::Usage;
        line.error = error;
        return line;
    };

    QCommandLineParser parser;
    // A single-dash word is split into short options, so "-qk FILE" means -q -k FILE and "-quiet"
    // is not read as --quiet.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption keywordsOption({"k", "keywords"}, {}, "FILE");
    const QCommandLineOption pagesOption({"n", "pages"}, {}, "N");
    const QCommandLineOption intervalOption({"i", "interval"}, {}, "MIN,MAX");
    const QCommandLineOption prefixOption({"p", "prefix"}, {}, "TEXT");
    const QCommandLineOption markerOption({"m", "marker"}, {}, "TEXT");
    const QCommandLineOption windowOption({"w", "window"}, {}, "N");
    const QCommandLineOption skipOption(QStringLiteral("skip-repeats"));
    const QCommandLineOption newOnlyOption(QStringLiteral("new-only"));
    const QCommandLineOption outputOption({"o", "output"}, {}, "FILE");
    const QCommandLineOption csvOption(QStringLiteral("csv"), {}, "FILE");
    const QCommandLineOption jsonOption(QStringLiteral("json"));
    const QCommandLineOption onCheckOption(QStringLiteral("on-check"), {}, "ACTION");
    const QCommandLineOption resumeOption(QStringLiteral("resume"));
    const QCommandLineOption settingsOption(QStringLiteral("settings"));
    const QCommandLineOption quietOption(QStringList{"q", "quiet"});
    const QCommandLineOption helpOption(QStringList{"h", "help"});
    const QCommandLineOption engineOption(QStringLiteral("engine"), {}, "ID");
    const QCommandLineOption listEnginesOption(QStringLiteral("list-engines"));
    const QCommandLineOption templateOption(QStringLiteral("template"), {}, "TEXT");
    const QCommandLineOption libraryOption(QStringLiteral("library"), {}, "LOCATION");
    const QCommandLineOption queueOption(QStringLiteral("queue"), {}, "NAME");
    const QCommandLineOption leaseOption(QStringLiteral("lease"), {}, "SECONDS");
    const QCommandLineOption statusOption(QStringLiteral("status"));
    parser.addOptions({keywordsOption, pagesOption,       intervalOption, prefixOption,
                       markerOption,   windowOption,      skipOption,     newOnlyOption,
                       outputOption,   csvOption,         jsonOption,     onCheckOption,
                       resumeOption,   settingsOption,    quietOption,    helpOption,
                       engineOption,   listEnginesOption, templateOption, libraryOption,
                       queueOption,    leaseOption,       statusOption});
    // The parser skips its first argument, the program's name.
    if (!parser.parse(QStringList{QStringLiteral("quillmere batch")} + arguments)) {
        return usage(parser.errorText());
    }
    // Help wins over every other option and over bad values, because nothing has been checked yet;
    // only a parse error such as an unknown option or a missing value comes first.
    if (parser.isSet(helpOption)) {
        line.outcome = BatchCommandLine::Outcome::Help;
        line.help = BatchHelpText();
        return line;
    }
    // The engine listing likewise returns before any option is read or checked, with the options
    // left at their defaults.
    if (parser.isSet(listEnginesOption)) {
        line.outcome = BatchCommandLine::Outcome::ListEngines;
        return line;
    }

    BatchOptions& options = line.options;
    options.settings = parser.isSet(settingsOption);
    // The settings are applied before any option is read, so each option given below replaces what
    // they filled in; a library location from the settings also goes through the PostgreSQL check
    // below.
    if (options.settings) FillFromWindowSettings(&options);
    options.resume = parser.isSet(resumeOption);
    options.quiet = parser.isSet(quietOption);
    options.json = parser.isSet(jsonOption);
    // jsonGiven records the flag separately because a resumed run keeps the interrupted run's
    // options that were not given.
    options.jsonGiven = options.json;
    if (parser.isSet(skipOption)) options.skipRepeats = true;
    if (parser.isSet(newOnlyOption)) options.newOnly = true;
    if (parser.isSet(engineOption)) {
        // Repeated --engine values keep their order and replace the settings' list as a whole.
        options.engines = parser.values(engineOption);
        options.enginesGiven = true;
    }
    options.templates = parser.values(templateOption);
    if (parser.isSet(libraryOption)) {
        options.library = parser.value(libraryOption).toStdString();
        options.libraryGiven = true;
        // An empty --library value is refused, but without --library the location may stay empty
        // (the default file) or hold the settings' value.
        if (options.library.empty()) return usage(QStringLiteral("--library: no location"));
    }
    // A password never comes from the command line or the settings.
    if (quillmere::IsPostgresAddress(options.library)) {
        quillmere::IoError err;
        // The check covers the address whether it came from --library or from --settings; the
        // error's description becomes the usage message.
        if (!quillmere::CheckPostgresAddress(options.library, &err)) {
            return usage(
                QStringLiteral("--library: %1").arg(QString::fromStdString(err.Describe())));
        }
    }

    // An invalid value returns here; a valid one has already been written into options.pages by
    // WholeNumber.
    if (parser.isSet(pagesOption) &&
        !WholeNumber(parser.value(pagesOption), 1, 1000, &options.pages)) {
        return usage(QStringLiteral("--pages: \"%1\" is not a whole number from 1 to 1000")
                         .arg(parser.value(pagesOption)));
    }
    if (parser.isSet(intervalOption)) {
        const QString value = parser.value(intervalOption);
        // The value is split on commas only, and each half is trimmed, so "3, 6" passes while "6",
        // "3,6,9" or "6,3" are errors; "0,0" means no pause at all.
        const QStringList bounds = value.split(QLatin1Char(','));
        int low = 0;
        int high = 0;
        if (bounds.size() != 2 || !WholeNumber(bounds[0], 0, 3600, &low) ||
            !WholeNumber(bounds[1], 0, 3600, &high) || high < low) {
            return usage(QStringLiteral("--interval: \"%1\" is not MIN,MAX, two whole numbers of "
                                        "seconds from 0 to 3600 with MIN not above MAX")
                             .arg(value));
        }
        // Both bounds are written only after both have passed, so a bad interval never leaves the
        // options half changed.
        options.minSeconds = low;
        options.maxSeconds = high;
    }
    // The upper bound of 2000000000 stays within int; the message names only the lower bound.
    if (parser.isSet(windowOption) &&
        !WholeNumber(parser.value(windowOption), 1, 2000000000, &options.window)) {
        return usage(QStringLiteral("--window: \"%1\" is not a whole number of at least 1")
                         .arg(parser.value(windowOption)));
    }
    if (parser.isSet(prefixOption)) options.prefix = parser.value(prefixOption).toStdString();
    if (parser.isSet(markerOption)) options.marker = parser.value(markerOption).toStdString();
    // This is checked after both the settings and the line were applied, so an explicit -p "" or
    // -m "" is refused here.
    if (options.prefix.empty() || options.marker.empty()) {
        return usage(QStringLiteral("--prefix and --marker must not be empty"));
    }
    if (parser.isSet(outputOption)) {
        options.output = parser.value(outputOption);
        options.outputGiven = true;
        // An empty file name is refused; "-" is kept as given and is what the check below treats
        // as standard output.
        if (options.output.isEmpty()) return usage(QStringLiteral("--output: no file name"));
    }
    if (parser.isSet(csvOption)) {
        options.csv = parser.value(csvOption);
        options.csvGiven = true;
        if (options.csv.isEmpty()) return usage(QStringLiteral("--csv: no file name"));
    }
    // Only the literal "-" counts as standard output here; --json with --output pointing to a file
    // passes.
    if (options.json && options.outputGiven && options.output == QStringLiteral("-")) {
        return usage(QStringLiteral("--json and --output - both write to standard output"));
    }
    if (parser.isSet(onCheckOption)) {
        const QString value = parser.value(onCheckOption);
        if (value == QStringLiteral("stop")) {
            options.onCheck = BatchOptions::OnCheck::Stop;
        } else if (value == QStringLiteral("wait")) {
            options.onCheck = BatchOptions::OnCheck::Wait;
        } else if (value.startsWith(QStringLiteral("wait=")) &&
                   WholeNumber(value.mid(5), 1, 24 * 60, &options.waitMinutes)) {
            options.onCheck = BatchOptions::OnCheck::Wait;
        } else {
            return usage(QStringLiteral("--on-check: \"%1\" is not stop, wait or wait=MINUTES "
                                        "(1 to 1440)")
                             .arg(value));
        }
    }

    // The shared queue, in the PostgreSQL database of --library.
    if (parser.isSet(queueOption)) {
        // The name is stored untrimmed; only a name that is empty or all blanks is refused.
        options.queue = parser.value(queueOption);
        if (options.queue.trimmed().isEmpty()) return usage(QStringLiteral("--queue: no name"));
        // The library is checked after --settings, so a PostgreSQL location remembered by the
        // window is enough for a queue.
        if (!quillmere::IsPostgresAddress(options.library)) {
            return usage(
                QStringLiteral("--queue needs --library postgresql://USER@HOST/DB, the "
                               "database that holds the queue"));
        }
    }
    // --lease is read even without a queue and is then refused below with its own message.
    if (parser.isSet(leaseOption) &&
        !WholeNumber(parser.value(leaseOption), 1, 86400, &options.leaseSeconds)) {
        return usage(QStringLiteral("--lease: \"%1\" is not a whole number of seconds from 1 "
                                    "to 86400")
                         .arg(parser.value(leaseOption)));
    }
    options.status = parser.isSet(statusOption);
    // Without a queue, --lease and --status are usage errors; the message takes the option's first
    // name, e.g. "--lease needs --queue NAME".
    if (options.queue.isEmpty()) {
        for (const auto* option : {&leaseOption, &statusOption}) {
            if (parser.isSet(*option)) {
                return usage(
                    QStringLiteral("--%1 needs --queue NAME").arg(option->names().first()));
            }
        }
    } else if (options.resume) {
        // Resuming and a queue exclude each other, whichever order they are given in.
        return usage(
            QStringLiteral("--resume goes on with a run of its own: a run with --queue "
                           "leaves its keyword to the queue when it stops"));
    }
    // --status needs no keywords, so it returns before any keyword file is read; an unreadable -k
    // file is then not an error.
    if (options.status) return line;

    // The searches: the keyword file's lines, then the keywords given.
    std::string text;
    if (parser.isSet(keywordsOption)) {
        const QString file = parser.value(keywordsOption);
        std::string bytes;
        quillmere::IoError err;
        // For "-" standard input is read whole and then decoded; for a named file ReadKeywordFile
        // reads and decodes in one call.
        if (file == QStringLiteral("-")) {
            if (!ReadStandardInput(&bytes)) {
                return usage(QStringLiteral("(standard input): cannot read the keywords"));
            }
            if (!quillmere::DecodeKeywordBytes(bytes, &text, &err)) {
                return usage(QStringLiteral("(standard input): %1")
                                 .arg(QString::fromStdString(err.Describe())));
            }
        } else if (!quillmere::ReadKeywordFile(QFile::encodeName(file).toStdString(), &text,
                                               &err)) {
            return usage(QString::fromStdString(err.Describe()));
        }
        // The added newline keeps the file's last line from running into the first positional
        // keyword.
        text += '\n';
    }
    // Each positional argument becomes its own line after the file's lines, so the file's searches
    // come first.
    for (const QString& keyword : parser.positionalArguments()) {
        text += keyword.toStdString();
        text += '\n';
    }
    std::vector<std::string> searches = quillmere::ParseKeywordList(text);
    // Templates are expanded, and checked, only when there are searches; with none, as for a queue
    // or resumed run, a template without {kw} goes unreported.
    if (!options.templates.isEmpty() && !searches.empty()) {
        std::vector<std::string> templates;
        for (const QString& pattern : options.templates) templates.push_back(pattern.toStdString());
        quillmere::KeywordExpansion expansion =
            quillmere::ExpandKeywordTemplates(templates, searches);
        // A failed expansion names the offending template, in bad_template_text, in the usage
        // message.
        if (!expansion.ok) {
            return usage(QStringLiteral("--template: \"%1\" has no {kw}: it would search the same "
                                        "words for every keyword")
                             .arg(QString::fromStdString(expansion.bad_template_text)));
        }
        searches = std::move(expansion.searches);
    }
    for (const std::string& keyword : searches) options.keywords << QString::fromStdString(keyword);
    // A run may join a queue that others loaded.
    if (options.keywords.isEmpty() && !options.resume && options.queue.isEmpty()) {
        // No keywords is an error only for a run of its own; e.g. --queue q with a PostgreSQL
        // --library and nothing else joins a queue that others filled.
        return usage(QStringLiteral("no keyword: give KEYWORD arguments or --keywords FILE"));
    }
    // A resumed run takes its keywords from the interrupted run, so any given here are refused,
    // including those of a keyword file.
    if (!options.keywords.isEmpty() && options.resume) {
        return usage(
            QStringLiteral("--resume goes on with the interrupted run's own keywords: "
                           "give none"));
    }
    // The outcome is still Run, its default, and the options are complete.
    return line;
}
