#include "gui/main_window/batch_runner.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include "core/next_page_link.h"
#include "core/verification_page.h"

namespace {

QString HostWithPort(const QUrl& url) {
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

}  // namespace

BatchRunner::BatchRunner(QObject* parent)
    : QObject(parent),
      delays_(quillmere::UniformDelaySource(QRandomGenerator::global()->generate64())),
      wait_(new QTimer(this)) {
    wait_->setSingleShot(true);
    connect(wait_, &QTimer::timeout, this, &BatchRunner::waitElapsed);
}

BatchRunner::~BatchRunner() = default;

void BatchRunner::watch(QWebEnginePage* page) {
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            lastFailureWasHttpStatus_ = false;
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            lastFailureWasHttpStatus_ =
                info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
        }
    });
}

QString BatchRunner::statusText() const {
    if (!run_) return {};
    if (run_->awaiting_verification()) return verificationText();
    if (run_->ended()) return endText(run_->end_reason());
    return placeText(run_->place());
}

QString BatchRunner::placeText(const quillmere::BatchPlace& place) {
    return tr("关键字 %1/%2 · 第 %3/%4 页 · 记录 %5")
        .arg(place.keyword)
        .arg(place.keywords)
        .arg(place.page)
        .arg(place.pages)
        .arg(place.records);
}

QString BatchRunner::endText(quillmere::BatchEndReason reason) {
    using Reason = quillmere::BatchEndReason;
    switch (reason) {
        case Reason::Done:
            return tr("批量结束：已完成");
        case Reason::NoNextPage:
            return tr("批量结束：没有下一页");
        case Reason::Stopped:
            return tr("批量结束：已停止");
        case Reason::FailedPage:
            return tr("批量结束：页面加载失败");
    }
    return {};
}

QString BatchRunner::verificationText() {
    // The batch waits for the user to pass the security check.
    return tr("请在浏览网页中完成安全验证");
}

void BatchRunner::start(const QStringList& keywords, int pages, int minSeconds, int maxSeconds) {
    if (isRunning()) stop();
    quillmere::BatchSettings settings;
    for (const QString& keyword : keywords) settings.keywords.push_back(keyword.toStdString());
    settings.pages_per_keyword = pages;
    settings.min_delay_seconds = minSeconds;
    settings.max_delay_seconds = maxSeconds;
    run_ = std::make_unique<quillmere::BatchRun>(std::move(settings), delays_);
    emit runningChanged(true);
    perform(run_->Start());
}

void BatchRunner::stop() {
    if (!isRunning()) return;
    perform(run_->Stop());
}

void BatchRunner::pageCompleted(const QUrl& url, const QString& title, const QString& markup) {
    if (!isRunning()) return;
    quillmere::CompletedPage page;
    page.verification =
        quillmere::IsVerificationPage(url.host().toStdString(), title.toStdString());
    page.on_search_host = HostWithPort(url).compare(searchHost_, Qt::CaseInsensitive) == 0;
    const std::string href = quillmere::FindNextPageHref(markup.toStdString());
    if (!href.empty()) {
        page.next_address =
            url.resolved(QUrl(QString::fromStdString(href))).toString().toStdString();
    }
    perform(run_->PageCompleted(page));
}

void BatchRunner::pageFailed(const QUrl& url) {
    if (!isRunning()) return;
    // The engine tells why a load failed only after it reported the failure.
    QTimer::singleShot(0, this, [this, url] {
        if (!isRunning()) return;
        if (lastFailureWasHttpStatus_) {
            // An error page that loaded (HTTP 404, 500): a page without a next link.
            pageCompleted(url, QString(), QString());
        } else {
            perform(run_->PageFailed());
        }
    });
}

void BatchRunner::addRecords(int count) {
    if (!isRunning() || count <= 0) return;
    run_->AddRecords(count);
    emit statusChanged(statusText());
}

void BatchRunner::waitElapsed() {
    if (!run_) return;
    perform(run_->WaitElapsed());
}

void BatchRunner::perform(const quillmere::BatchStep& step) {
    using Kind = quillmere::BatchStep::Kind;
    switch (step.kind) {
        case Kind::None:
            break;
        case Kind::Search:
            emit statusChanged(statusText());
            emit searchRequested(QString::fromStdString(step.text));
            break;
        case Kind::Navigate:
            emit statusChanged(statusText());
            emit navigateRequested(QString::fromStdString(step.text));
            break;
        case Kind::Wait:
            emit statusChanged(statusText());
            wait_->start(static_cast<int>(step.delay_ms));
            break;
        case Kind::AskVerification:
            emit statusChanged(statusText());
            emit verificationRequested();
            break;
        case Kind::End:
            wait_->stop();
            emit statusChanged(statusText());
            emit runningChanged(false);
            break;
    }
}
