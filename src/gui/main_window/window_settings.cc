#include "gui/main_window/window_settings.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Watches a window for close requests.
class CloseWatcher : public QObject {
public:
    CloseWatcher(QWidget* window, std::function<void()> onClose)
        : QObject(window), onClose_(std::move(onClose)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) onClose_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

void SaveOnClose(QWidget* window, std::function<void()> save) {
    new CloseWatcher(window, std::move(save));
}

SettingsWriter::SettingsWriter(QObject* owner, std::function<void()> write)
    : timer_(new QTimer(owner)), write_(std::move(write)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kDelayMs);
    QObject::connect(timer_, &QTimer::timeout, owner, [this] { write_(); });
}

void SettingsWriter::changed() {
    // Not restarted by later changes: a long run of typing is written too.
    if (!timer_->isActive()) timer_->start();
}

void SettingsWriter::flush() {
    timer_->stop();
    write_();
}

bool SettingsWriter::pending() const {
    return timer_->isActive();
}
