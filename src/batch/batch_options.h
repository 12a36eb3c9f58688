// The options of `quillmere batch`, read from its command line: what to
// search, how to page, what a record is and where the records go.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

struct BatchOptions {
    // What the security check does to an unattended run.
    enum class OnCheck { Stop, Wait };

    QStringList keywords;  // in order, no repeats; empty only with --resume
    int pages = 1;
    int minSeconds = 3;
    int maxSeconds = 6;
    std::string prefix = "http://";  // UTF-8
    std::string marker = "taobao.com";
    int window = 50;
    bool skipRepeats = false;
    bool newOnly = false;
    // Where the record library is (--library): a file's path or a
    // PostgreSQL server's address (postgresql://USER@HOST/DB); empty: the
    // default file.
    std::string library;
    QString output;  // empty: standard output
    QString csv;     // empty: none
    bool json = false;
    OnCheck onCheck = OnCheck::Stop;
    int waitMinutes = 30;
    bool resume = false;
    bool settings = false;
    bool quiet = false;
    // The engines to search with, by id (--engine, repeatable; with
    // --settings, the window's choice); empty: the default engine.
    QStringList engines;
    // Keyword templates with {kw} (--template, repeatable): the searches are
    // every template of each keyword (see core/keyword_templates.h).
    QStringList templates;
    // The shared keyword queue (--queue NAME) in the PostgreSQL database of
    // --library: the keywords are loaded into it and the run harvests those
    // it takes, one at a time, holding each for --lease seconds, renewed
    // while it runs. --status prints how far the queue got instead.
    QString queue;  // empty: no queue, the keywords are this run's alone
    int leaseSeconds = 300;
    bool status = false;
    // Which of the options were given on the command line (a resumed run
    // keeps the interrupted run's others).
    bool outputGiven = false;
    bool csvGiven = false;
    bool jsonGiven = false;
    bool enginesGiven = false;
    bool libraryGiven = false;
};

// What reading the command line gave.
struct BatchCommandLine {
    enum class Outcome { Run, Help, ListEngines, Usage } outcome = Outcome::Run;
    BatchOptions options;
    QString error;  // Usage: what is wrong (a file: its name and the reason)
    QString help;   // Help: the text
};

// `arguments` are those after "batch". Reads the keyword file (or standard
// input for "-"); a value that is no number, out of range, or an unreadable
// keyword file is a usage error. `settings` (the window's remembered
// values), when given, fills in what the line does not say (--settings).
BatchCommandLine ReadBatchCommandLine(const QStringList& arguments);

// The text of `quillmere batch --help`.
QString BatchHelpText();
