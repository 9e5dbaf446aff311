/*
 * Subscribes to logind's sleep signal on the system bus and passes its flag on to the handler.
 */
#include "frame/sleepwatch.h"

#include <QDBusConnection>

SleepWatch::SleepWatch(std::function<void(bool)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // connected_ stays false, which is how a caller learns that no announcement will come.
    if (!bus.isConnected()) return;
    connected_ = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                             this, SLOT(prepareForSleep(bool)));
}

void SleepWatch::prepareForSleep(bool start) {
    if (handler_) handler_(start);
}
