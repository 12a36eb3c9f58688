// The record library as the capture uses it: every captured page's records go
// into it with the page's origin, and each record's answer (held before or
// not) comes back for the rule of "只采新记录". The library is whatever the
// capture was configured with (io/record_library.h): nothing here knows how it
// keeps its rows.
//
// Every call of the library runs on the session writer's thread (the one
// thread that writes what the capture keeps), in the order asked; answers come
// back on the owner's thread in the same order. Opening goes first.
//
// Failures. A library found damaged is kept aside by the library itself; its
// new name is said once (damaged()). A library that fails for good (a full
// disk, a folder that can't be written) is said once (failed()); from then on
// every answer is "not asked" and the capture compares with this session only.
// A call that fails alone (another instance held the library too long) answers
// "not asked" for that page only.
//
// A library on a server that can't be reached (the connection lost, or not
// made at start) is said once (away()) and answers "not asked" meanwhile;
// the recorder keeps the pages it could not write, in order, and tries again
// after 1 s, then after twice as long each time up to 30 s, until they go in
// (back()). Pages captured meanwhile wait behind them. The session store
// holds the records all along, as ever.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "io/io_error.h"
#include "io/record_library.h"

class SessionWriter;

class LibraryRecorder : public QObject {
    Q_OBJECT

public:
    // The library's answer for one page: for each text, whether the library
    // held it before; none when the library could not be asked.
    using Answer = std::optional<std::vector<bool>>;

    // Uses `library` (opened here, on the writer's thread) through `writer`'s
    // thread. `writer` must outlive this object, and its thread must end
    // (SessionWriter::close) before this object goes.
    LibraryRecorder(std::unique_ptr<quillmere::RecordLibrary> library, SessionWriter* writer,
                    QObject* parent = nullptr);
    ~LibraryRecorder() override;

    // The first pause before trying an unreachable server again, and the
    // longest (the pause doubles in between).
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 30000;

    // False once the library failed for good (said by failed()).
    bool usable() const { return usable_; }
    // The library's server can't be reached now (said by away()).
    bool isAway() const { return away_; }
    // Changes the pauses (tests make them short).
    void setRetryDelays(int firstMs, int longestMs);

    // Records one captured page; `answer` runs on the owner's thread.
    void record(quillmere::PageSightings page, std::function<void(Answer)> answer);
    // Marks records as seen without counting a sighting (records restored
    // from an earlier session that the library had not got yet); `done` runs
    // on the owner's thread with whether they went in.
    void import(std::vector<quillmere::ImportedRecord> records, std::function<void(bool)> done);

signals:
    // The library was found damaged and renamed to `keptAs`; a new one
    // replaces it. Raised once for each file.
    void damaged(const QString& keptAs);
    // The library can't be used any more; raised once.
    void failed(const quillmere::IoError& error);
    // The library's server can't be reached; pages wait for it. Raised when
    // it goes away.
    void away(const quillmere::IoError& error);
    // The server can be reached again and every page that waited is in.
    void back();

private:
    // Writer's thread: after a call, says what the library found.
    void reportAfterCall(bool ok, const quillmere::IoError& err);
    // Owner's thread.
    void sayFailed(const quillmere::IoError& error);
    // Writer's thread: the server can't be reached; `page` (if any) waits.
    void keepForLater(std::optional<quillmere::PageSightings> page, const quillmere::IoError& err);
    // Writer's thread: tries the waiting pages again.
    void retry();
    // Owner's thread.
    void sayAway(const quillmere::IoError& error);
    void scheduleRetry();

    // Used on the writer's thread only (after construction).
    std::unique_ptr<quillmere::RecordLibrary> library_;
    SessionWriter* writer_;
    // Writer's thread: pages that wait for the server, in order.
    std::vector<quillmere::PageSightings> waiting_;
    bool unreachable_ = false;  // the server can't be reached: pages wait
    // Owner's thread.
    bool usable_ = true;
    bool failureSaid_ = false;
    bool away_ = false;
    int firstRetryMs_ = kFirstRetryMs;
    int longestRetryMs_ = kLongestRetryMs;
    int nextRetryMs_ = kFirstRetryMs;
};
